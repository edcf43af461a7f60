#include <orbitview/camera/undistort/ModelUndistort.h>
#include <orbitview/camera/undistort/ViewsUndistort.h>
#include <orbitview/image/ImageFile.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cstring>
#include <optional>
#include <string>

#include "Bindings.h"
#include "CameraChoices.h"

namespace orbitview::python {

namespace {

[[noreturn]] void raiseFailure(const FormatError& error) {
    if (error.fileSystem) {
        PyErr_SetString(PyExc_OSError, error.describe().c_str());
        throw py::error_already_set();
    }
    throw py::value_error(error.describe());
}

Interpolation interpolationFrom(const std::string& name) {
    if (name == "nearest") return Interpolation::nearest;
    if (name == "bilinear") return Interpolation::bilinear;
    throw py::value_error("interpolation: expected 'nearest' or 'bilinear', got '" + name + "'");
}

ColmapModel undistortedModelOf(const ColmapModel& model, double alpha, const std::string& keep,
                               double minScale, double maxScale, std::int64_t maxImageSize,
                               bool centred) {
    const UndistortedCameraOptions choices =
        undistortedChoices(alpha, keep, minScale, maxScale, maxImageSize, centred);
    Result<ColmapModel> result = [&] {
        py::gil_scoped_release released;
        return undistortedModel(model, choices);
    }();
    if (!result) raiseFailure(result.error());
    return std::move(result).value();
}

void undistortImage(const ColmapModel& model, const ColmapModel& undistorted, std::size_t index,
                    const std::filesystem::path& imagesDir,
                    const std::filesystem::path& outImagesDir, const std::string& interpolation,
                    std::int64_t threads, int jpegQuality, bool scaleImages, bool overwrite) {
    if (threads < 0) throw py::value_error("threads: expected 0 (all) or more");
    if (jpegQuality < 1 || jpegQuality > 100)
        throw py::value_error("jpeg_quality: expected 1 to 100");
    ModelUndistortOptions options;
    options.interpolation = interpolationFrom(interpolation);
    options.threads = static_cast<unsigned>(threads);
    options.jpegQuality = jpegQuality;
    options.scaleImages = scaleImages;
    options.overwrite = overwrite;
    const Status status = [&] {
        py::gil_scoped_release released;
        return undistortImageFile(model, undistorted, index, imagesDir, outImagesDir, options);
    }();
    if (!status) raiseFailure(status.error());
}

ColmapModel viewsModelOf(const ColmapModel& model, int faces, py::handle rotations,
                         std::int64_t size) {
    const PinholeViewsOptions views = pinholeViewChoices(faces, rotations, size);
    Result<ColmapModel> result = [&] {
        py::gil_scoped_release released;
        return viewsModel(model, views);
    }();
    if (!result) raiseFailure(result.error());
    return std::move(result).value();
}

void undistortToViews(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, int faces, py::handle rotations,
                      std::int64_t size, const std::string& interpolation, std::int64_t threads,
                      int jpegQuality, const std::optional<std::filesystem::path>& modelDir,
                      bool overwrite) {
    const PinholeViewsOptions views = pinholeViewChoices(faces, rotations, size);
    if (threads < 0) throw py::value_error("threads: expected 0 (all) or more");
    if (jpegQuality < 1 || jpegQuality > 100)
        throw py::value_error("jpeg_quality: expected 1 to 100");
    ModelUndistortOptions options;
    options.interpolation = interpolationFrom(interpolation);
    options.threads = static_cast<unsigned>(threads);
    options.jpegQuality = jpegQuality;
    options.overwrite = overwrite;
    options.modelDir = modelDir.value_or(std::filesystem::path());
    const Status status = [&] {
        py::gil_scoped_release released;
        return undistortModelToViews(model, imagesDir, outDir, views, options);
    }();
    if (!status) raiseFailure(status.error());
}

[[noreturn]] void raiseOSError(const FormatError& error) {
    PyErr_SetString(PyExc_OSError, error.describe().c_str());
    throw py::error_already_set();
}

void checkUndistortion(const ColmapModel& model, const std::filesystem::path& imagesDir,
                       const std::filesystem::path& outDir,
                       const std::optional<std::filesystem::path>& modelDir, bool overwrite) {
    ModelUndistortOptions options;
    options.overwrite = overwrite;
    options.modelDir = modelDir.value_or(std::filesystem::path());
    const Status status = [&] {
        py::gil_scoped_release released;
        return checkModelUndistortion(model, imagesDir, outDir, options);
    }();
    if (!status) raiseFailure(status.error());
}

py::array_t<std::uint8_t> readImage(const std::filesystem::path& path) {
    const Result<Image8> read = readImageFile(path);
    if (!read) raiseOSError(read.error());
    const Image8& image = read.value();
    std::vector<py::ssize_t> shape{image.height, image.width};
    if (image.channels > 1) shape.push_back(image.channels);
    py::array_t<std::uint8_t> out(shape);
    std::memcpy(out.mutable_data(), image.pixels.data(), image.pixels.size());
    return out;
}

void writeImage(const std::filesystem::path& path, py::handle value, int jpegQuality) {
    const auto array = py::array_t<std::uint8_t, py::array::c_style>::ensure(value);
    if (!array ||
        !(array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) >= 1 && array.shape(2) <= 4)))
        throw py::value_error("image: expected a uint8 array (H, W) or (H, W, C), C in 1..4");
    Image8 image{static_cast<std::int32_t>(array.shape(1)),
                 static_cast<std::int32_t>(array.shape(0)),
                 static_cast<std::int32_t>(array.ndim() == 2 ? 1 : array.shape(2)),
                 {}};
    image.pixels.assign(array.data(), array.data() + array.size());
    const Status written = writeImageFile(path, image, ImageWriteOptions{jpegQuality});
    if (!written) raiseOSError(written.error());
}

}  // namespace

void bindModelUndistort(py::module_& module) {
    module.def("undistorted_model", &undistortedModelOf, py::arg("model"), py::arg("alpha") = 0.0,
               py::arg("keep") = "size", py::arg("min_scale") = 0.2, py::arg("max_scale") = 2.0,
               py::arg("max_image_size") = 0, py::arg("centred_principal_point") = false,
               R"(The sparse model as its undistorted images see it: PINHOLE cameras
(undistorted_camera of each with these choices, each its own size with
keep='size'), the same poses and points, keypoints
moved through the same rays as the images' maps. A keypoint the lens cannot
invert stays where it was and leaves its point's track.)");
    module.def("undistort_image_file", &undistortImage, py::arg("model"), py::arg("undistorted"),
               py::arg("index"), py::arg("images_dir"), py::arg("out_images_dir"),
               py::arg("interpolation") = "bilinear", py::arg("threads") = 0,
               py::arg("jpeg_quality") = 95, py::arg("scale_images") = false,
               py::arg("overwrite") = false,
               R"(Reads image number index (its position in model.images) from images_dir,
remaps it to undistorted's camera and writes it by the same name under
out_images_dir (PNG or JPEG by its name). The same bytes wherever it runs.
A photo of another size than its camera is an OSError, unless scale_images:
then it is taken as the camera's image resampled. Refused (ValueError) for a
name that leaves its folder, a camera that cannot make an image, an
out_images_dir that is, holds or lies in images_dir, and an existing file
unless overwrite.)");
    module.def("check_model_undistortion", &checkUndistortion, py::arg("model"),
               py::arg("images_dir"), py::arg("out_dir"), py::arg("model_dir") = py::none(),
               py::arg("overwrite") = false,
               R"(What undistort_model checks before it writes anything: out_dir is not, does
not hold and does not lie in images_dir or model_dir (links resolved), it is
empty or missing unless overwrite, every camera can make an image and every
image name stays inside its folder. ValueError otherwise.)");
    module.def("views_model", &viewsModelOf, py::arg("model"), py::arg("faces") = 5,
               py::arg("rotations") = py::none(), py::arg("size") = 0,
               R"(The sparse model as the pinhole views of its cameras see it (pinhole_views
of each): one PINHOLE camera and one image a view, named VIEW/NAME, the views
of an image sharing its pose through a rig of its camera's views and a frame
an image; keypoints move to the first view that holds them, with their tracks.)");
    module.def("undistort_model_views", &undistortToViews, py::arg("model"), py::arg("images_dir"),
               py::arg("out_dir"), py::arg("faces") = 5, py::arg("rotations") = py::none(),
               py::arg("size") = 0, py::arg("interpolation") = "bilinear", py::arg("threads") = 0,
               py::arg("jpeg_quality") = 95, py::arg("model_dir") = py::none(),
               py::arg("overwrite") = false,
               R"(views_model written: out_dir/sparse (binary, with rigs and frames) and
out_dir/images/VIEW/NAME for every image and view, after check_model_undistortion's
checks; ValueError for those, OSError for files that cannot be read or written.)");
    module.def("read_image", &readImage, py::arg("path"),
               "A PNG or JPEG file -> uint8 (H, W) or (H, W, C).");
    module.def("write_image", &writeImage, py::arg("path"), py::arg("image"),
               py::arg("jpeg_quality") = 95,
               "uint8 (H, W) or (H, W, C) -> a PNG or JPEG file, by the name's extension.");
}

}  // namespace orbitview::python
