/*
 * Binds for Python the undistortion of whole sparse models and their image files, together with
 * plain image reading and writing. A wrapper turns its arguments into C++ values while it holds
 * the GIL, many then release the GIL around the library call, and a failed Result or Status
 * becomes a Python exception once the GIL is back. Work can be split: shard_images and
 * listed_images give positions in model.images, model_part and check_model_part_undistortion take
 * such positions, and merged_model or merge_model_parts joins the parts' models at the end.
 */
#include <orbitview/camera/undistort/ModelParts.h>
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

// A failure flagged fileSystem becomes an OSError, any other a ValueError. The OSError is set
// through Python's C API and error_already_set carries it up the C++ frames, so the GIL must be
// held here; the wrappers below call this after their scoped release has ended, or without one.
[[noreturn]] void raiseFailure(const FormatError& error) {
    if (error.fileSystem) {
        PyErr_SetString(PyExc_OSError, error.describe().c_str());
        throw py::error_already_set();
    }
    throw py::value_error(error.describe());
}

// Matches the whole name, case included, so 'Bilinear' is refused like an unknown word.
Interpolation interpolationFrom(const std::string& name) {
    if (name == "nearest") return Interpolation::nearest;
    if (name == "bilinear") return Interpolation::bilinear;
    throw py::value_error("interpolation: expected 'nearest' or 'bilinear', got '" + name + "'");
}

// The choices become an options struct before the GIL is released, so that the lambda reads C++
// values alone.
ColmapModel undistortedModelOf(const ColmapModel& model, double alpha, const std::string& keep,
                               double minScale, double maxScale, std::int64_t maxImageSize,
                               bool centred) {
    const UndistortedCameraOptions choices =
        undistortedChoices(alpha, keep, minScale, maxScale, maxImageSize, centred);
    // The lambda bounds the release: its destructor takes the GIL back after the result is made
    // and before raiseFailure touches Python's error state. Raising inside the lambda would do
    // that without the lock.
    Result<ColmapModel> result = [&] {
        py::gil_scoped_release released;
        return undistortedModel(model, choices);
    }();
    if (!result) raiseFailure(result.error());
    return std::move(result).value();
}

// The choices of writing images that the calls share, checked (ValueError).
ModelUndistortOptions imageWriting(const std::string& interpolation, std::int64_t threads,
                                   int jpegQuality, bool overwrite) {
    // A negative count has to stop here, since the cast below would turn -1 into 4294967295
    // threads.
    if (threads < 0) throw py::value_error("threads: expected 0 (all) or more");
    if (jpegQuality < 1 || jpegQuality > 100)
        throw py::value_error("jpeg_quality: expected 1 to 100");
    // scaleImages and modelDir keep their defaults here. A caller that offers them sets them on
    // the returned options, as undistortImage does with scaleImages and undistortToViews with
    // modelDir.
    ModelUndistortOptions options;
    options.interpolation = interpolationFrom(interpolation);
    options.threads = static_cast<unsigned>(threads);
    options.jpegQuality = jpegQuality;
    options.overwrite = overwrite;
    return options;
}

// Needs both models: index picks the image in the original one, and undistorted supplies the
// camera it is remapped to. One call handles one image, so the caller decides how the indices are
// spread over runs.
void undistortImage(const ColmapModel& model, const ColmapModel& undistorted, std::size_t index,
                    const std::filesystem::path& imagesDir,
                    const std::filesystem::path& outImagesDir, const std::string& interpolation,
                    std::int64_t threads, int jpegQuality, bool scaleImages, bool overwrite) {
    ModelUndistortOptions options = imageWriting(interpolation, threads, jpegQuality, overwrite);
    options.scaleImages = scaleImages;
    const Status status = [&] {
        py::gil_scoped_release released;
        return undistortImageFile(model, undistorted, index, imagesDir, outImagesDir, options);
    }();
    if (!status) raiseFailure(status.error());
}

// rotations is a Python object, so pinholeViewChoices has to read it while the GIL is held; the
// released part works from the finished views struct.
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

// Both option structs are ready before the GIL goes and before the library is called, so a bad
// interpolation, thread count or JPEG quality is refused before any file is touched.
void undistortToViews(const ColmapModel& model, const std::filesystem::path& imagesDir,
                      const std::filesystem::path& outDir, int faces, py::handle rotations,
                      std::int64_t size, const std::string& interpolation, std::int64_t threads,
                      int jpegQuality, const std::optional<std::filesystem::path>& modelDir,
                      bool overwrite) {
    const PinholeViewsOptions views = pinholeViewChoices(faces, rotations, size);
    ModelUndistortOptions options = imageWriting(interpolation, threads, jpegQuality, overwrite);
    // None from Python is passed on as an empty path.
    options.modelDir = modelDir.value_or(std::filesystem::path());
    const Status status = [&] {
        py::gil_scoped_release released;
        return undistortModelToViews(model, imagesDir, outDir, views, options);
    }();
    if (!status) raiseFailure(status.error());
}

// Used by the plain image calls, where a failure is an OSError whatever its fileSystem flag says;
// raiseFailure would give a ValueError where the flag is off. It needs the GIL for the same
// reason.
[[noreturn]] void raiseOSError(const FormatError& error) {
    PyErr_SetString(PyExc_OSError, error.describe().c_str());
    throw py::error_already_set();
}

// Takes no image writing choices from Python, so apart from overwrite and modelDir the options
// keep their defaults.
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

// Returns an array that owns its memory, so the decoded image can be dropped when the call ends.
// The GIL stays held throughout.
py::array_t<std::uint8_t> readImage(const std::filesystem::path& path) {
    const Result<Image8> read = readImageFile(path);
    if (!read) raiseOSError(read.error());
    const Image8& image = read.value();
    std::vector<py::ssize_t> shape{image.height, image.width};
    // One channel gets no third axis: 640 by 480 pixels give shape (480, 640) when grey and (480,
    // 640, 3) with three channels.
    if (image.channels > 1) shape.push_back(image.channels);
    py::array_t<std::uint8_t> out(shape);
    // Relies on pixels being packed like a C-contiguous array, height * width * channels bytes
    // with no row padding: 921600 bytes for 640 by 480 with 3 channels. A longer buffer would
    // write past the array.
    std::memcpy(out.mutable_data(), image.pixels.data(), image.pixels.size());
    return out;
}

void writeImage(const std::filesystem::path& path, py::handle value, int jpegQuality) {
    // Without the forcecast flag NumPy converts only where no value can be lost, so a float array
    // gives an empty handle instead of truncated pixels. ensure clears NumPy's own error, and the
    // test below reports the failure. c_style makes the data contiguous, which the copy by pointer
    // range further down depends on.
    const auto array = py::array_t<std::uint8_t, py::array::c_style>::ensure(value);
    // ndim is tested before shape(2), which throws an index error of its own for an array with
    // fewer axes.
    if (!array ||
        !(array.ndim() == 2 || (array.ndim() == 3 && array.shape(2) >= 1 && array.shape(2) <= 4)))
        throw py::value_error("image: expected a uint8 array (H, W) or (H, W, C), C in 1..4");
    // Image8 takes the width first while NumPy's shape has the rows first, hence shape(1) before
    // shape(0).
    Image8 image{static_cast<std::int32_t>(array.shape(1)),
                 static_cast<std::int32_t>(array.shape(0)),
                 static_cast<std::int32_t>(array.ndim() == 2 ? 1 : array.shape(2)),
                 {}};
    image.pixels.assign(array.data(), array.data() + array.size());
    const Status written = writeImageFile(path, image, ImageWriteOptions{jpegQuality});
    if (!written) raiseOSError(written.error());
}

// Runs f without the GIL and hands on its result. The GIL comes back when unlocked is destroyed,
// after the result is built and also when f throws, so pybind11 can translate the exception. f
// must not touch Python objects.
template <typename F>
auto released(F&& f) {
    py::gil_scoped_release unlocked;
    return f();
}

// The pair arrives in Python as a tuple, whose numbers fit shard_images's index and count and
// which model_part_name takes whole as its shard.
std::pair<unsigned, unsigned> shardOf(const std::string& text) {
    const Result<ModelShard> shard = parseShard(text);
    if (!shard) raiseFailure(shard.error());
    return {shard.value().index, shard.value().count};
}

// Shards count from 1: 4/4 is the last of four and 0/4 is refused. The tests run on the 64-bit
// values before the casts; as index <= count, the bound on count covers both, and both fit a
// 32-bit unsigned.
ModelShard checkedShard(std::int64_t index, std::int64_t count) {
    if (count < 1 || index < 1 || index > count || count > 999999999)
        throw py::value_error("shard: expected 1 <= index <= count, got " + std::to_string(index) +
                              "/" + std::to_string(count));
    return {static_cast<unsigned>(index), static_cast<unsigned>(count)};
}

// Turns Python's signed positions into indices of model.images, or throws at the first bad one.
// With 10 images 0 to 9 pass; -1 is refused and does not mean the last image as in a Python list.
// Order and repeats stay as given.
std::vector<std::size_t> checkedImages(const ColmapModel& model,
                                       const std::vector<std::int64_t>& images) {
    std::vector<std::size_t> positions;
    for (const std::int64_t i : images) {
        if (i < 0 || static_cast<std::uint64_t>(i) >= model.images.size())
            throw py::value_error("images: position " + std::to_string(i) + " is not one of the " +
                                  std::to_string(model.images.size()) + " images of the model");
        positions.push_back(static_cast<std::size_t>(i));
    }
    return positions;
}

std::vector<std::size_t> shardOfImages(const ColmapModel& model, std::int64_t index,
                                       std::int64_t count,
                                       const std::optional<std::vector<std::int64_t>>& images) {
    const ModelShard shard = checkedShard(index, count);
    // None stands for all images, but an empty list is a list that was given, so it selects from
    // nothing.
    const std::vector<std::size_t> from = images ? checkedImages(model, *images) : allImages(model);
    return shardImages(model, from, shard);
}

// The file is read with the GIL released, and a failure is raised only after released has
// returned.
std::vector<std::size_t> listedImagesOf(const ColmapModel& model,
                                        const std::filesystem::path& list) {
    auto listed = released([&] { return listedImages(model, list); });
    if (!listed) raiseFailure(listed.error());
    return std::move(listed).value();
}

// The result of modelPart is returned without an error test, so a bad position has to be caught by
// checkedImages beforehand.
ColmapModel modelPartOf(const ColmapModel& model, const std::vector<std::int64_t>& images) {
    const std::vector<std::size_t> positions = checkedImages(model, images);
    return released([&] { return modelPart(model, positions); });
}

ColmapModel mergedModelOf(const ColmapModel& model, const std::vector<ColmapModel>& parts,
                          const std::optional<std::vector<std::string>>& names) {
    // Names belong to parts by position, so 3 parts with 2 names are refused. Leaving part_names
    // out is allowed and passes an empty list.
    if (names && names->size() != parts.size())
        throw py::value_error("part_names: expected one name a part");
    // A named const vector lets the conditional below yield a reference in both cases; a temporary
    // in its place would make it copy *names.
    const std::vector<std::string> none;
    auto merged = released([&] { return mergedModel(model, parts, names ? *names : none); });
    if (!merged) raiseFailure(merged.error());
    return std::move(merged).value();
}

// A null pointer tells modelPartName that the part has no list or no shard. The pointers lead into
// list and checked, which both outlive the call.
std::string partNameOf(const std::optional<std::filesystem::path>& list,
                       const std::optional<std::pair<std::int64_t, std::int64_t>>& shard) {
    std::optional<ModelShard> checked;
    if (shard) checked = checkedShard(shard->first, shard->second);
    return modelPartName(list ? &*list : nullptr, checked ? &*checked : nullptr);
}

// The positions are checked against the model before the options are filled, so a bad one is
// reported ahead of anything the library finds in the folders.
void checkPartUndistortion(const ColmapModel& model, const std::vector<std::int64_t>& images,
                           const std::filesystem::path& imagesDir,
                           const std::filesystem::path& outDir, const std::string& partName,
                           const std::optional<std::filesystem::path>& modelDir, bool overwrite,
                           int jpegQuality) {
    const std::vector<std::size_t> positions = checkedImages(model, images);
    ModelUndistortOptions options;
    options.overwrite = overwrite;
    options.jpegQuality = jpegQuality;
    options.modelDir = modelDir.value_or(std::filesystem::path());
    const Status status = released([&] {
        return checkModelPartUndistortion(model, positions, imagesDir, outDir, partName, options);
    });
    if (!status) raiseFailure(status.error());
}

// overwrite stands before modelDir here, the other way round than in the two check wrappers, and
// the py::arg list of merge_model_parts has to follow this order.
void mergeParts(const ColmapModel& model, const std::filesystem::path& outDir, bool overwrite,
                const std::optional<std::filesystem::path>& modelDir) {
    const Status status = released([&] {
        return mergeModelParts(model, outDir, overwrite,
                               modelDir.value_or(std::filesystem::path()));
    });
    if (!status) raiseFailure(status.error());
}

// pybind11 pairs the py::arg names with the wrapper's parameters by position. Two neighbours of
// one type, such as images_dir and out_dir, could be swapped without a compile error and would
// then send keywords to the wrong parameter.
void bindModelParts(py::module_& module) {
    module.def("parse_shard", &shardOf, py::arg("text"),
               "\"i/n\" -> (i, n), 1 <= i <= n; ValueError otherwise.");
    module.def("shard_images", &shardOfImages, py::arg("model"), py::arg("index"), py::arg("count"),
               py::arg("images") = py::none(),
               R"(The positions in model.images of shard index of count (from 1) of `images`
(positions; all by default): sorted by image id, the index-th of count equal
blocks, returned in the model's order.)");
    module.def("listed_images", &listedImagesOf, py::arg("model"), py::arg("list_file"),
               R"(The positions of the images a list file names, one a line, in the model's
order. ValueError naming the file and line for a name that leaves its folder, a
name the model lacks or one listed twice; OSError where it cannot be read.)");
    module.def("model_part", &modelPartOf, py::arg("model"), py::arg("images"),
               R"(The model of a part: its images (positions), the cameras they use and those
no image uses, every point; no rigs or frames.)");
    // Bound straight to the library function, so nothing here releases the GIL around it.
    module.def("with_own_tracks", &withOwnTracks, py::arg("model"),
               "The model with every track cut to its own images, points without one removed.");
    module.def("merged_model", &mergedModelOf, py::arg("model"), py::arg("parts"),
               py::arg("part_names") = py::none(),
               R"(The whole undistorted model from its parts' own models (with_own_tracks of
undistorted_model of model_part): the same as undistorted_model of the whole.
ValueError for parts that do not make up the model once.)");
    module.def("model_part_name", &partNameOf, py::arg("list_file") = py::none(),
               py::arg("shard") = py::none(),
               "The part's folder name under out_dir/parts: shard-I-of-N, list-FILE or both.");
    module.def("check_model_part_undistortion", &checkPartUndistortion, py::arg("model"),
               py::arg("images"), py::arg("images_dir"), py::arg("out_dir"), py::arg("part_name"),
               py::arg("model_dir") = py::none(), py::arg("overwrite") = false,
               py::arg("jpeg_quality") = 95,
               R"(What a part's run checks before it writes: check_model_undistortion's rules,
but out_dir may hold other parts' files; unless overwrite, neither the part's
model folder nor any of its images exists. ValueError otherwise.)");
    module.def("merge_model_parts", &mergeParts, py::arg("model"), py::arg("out_dir"),
               py::arg("overwrite") = false, py::arg("model_dir") = py::none(),
               R"(Merges the parts' models under out_dir/parts into out_dir/sparse (binary).
ValueError where out_dir/sparse holds files (unless overwrite) or the parts do
not make up the model once; OSError for files that cannot be read or written.)");
}

}  // namespace

void bindModelUndistort(py::module_& module) {
    bindModelParts(module);
    // The defaults from alpha to centred_principal_point equal those of undistorted_camera, so
    // that both calls, left at their defaults, choose the same camera. Change them together.
    module.def("undistorted_model", &undistortedModelOf, py::arg("model"), py::arg("alpha") = 0.0,
               py::arg("keep") = "size", py::arg("min_scale") = 0.2, py::arg("max_scale") = 2.0,
               py::arg("max_image_size") = 0, py::arg("centred_principal_point") = false,
               R"(The sparse model as its undistorted images see it: PINHOLE cameras
(undistorted_camera of each with these choices, each its own size with
keep='size'; a camera without a lens stays as it is unless its principal point
is centred), the same poses and points, keypoints
moved through the same rays as the images' maps. A keypoint the lens cannot
invert stays where it was and leaves its point's track.)");
    // index is a std::size_t in the wrapper, so pybind11 answers a negative one with a TypeError
    // before the wrapper runs.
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
    // faces, rotations and size default as in undistort_model_views, so the model returned here
    // matches what that call writes when both are left at their defaults.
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
    // The JPEG quality of 95 is a default written out in each definition that takes one; a change
    // here does not reach the others.
    module.def("write_image", &writeImage, py::arg("path"), py::arg("image"),
               py::arg("jpeg_quality") = 95,
               "uint8 (H, W) or (H, W, C) -> a PNG or JPEG file, by the name's extension.");
}

}  // namespace orbitview::python
