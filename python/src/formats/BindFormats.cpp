/*
 * Gives Python the sparse models of COLMAP folders and transforms.json files. Reading and writing
 * run without the GIL and yield a Result or Status, whose error becomes a Python exception once
 * the GIL is held again. A model's arrays reach Python as NumPy views into its C++ storage, with
 * the owning object kept alive by the view. image_camera joins an image to the camera it names,
 * and modelState and modelFromState carry a whole model through pickle as length-prefixed binary
 * sections.
 */
#include <orbitview/camera/formats/ColmapBinary.h>
#include <orbitview/camera/formats/ColmapFolder.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>
#include <orbitview/camera/formats/ColmapRigs.h>
#include <orbitview/camera/formats/ColmapTransforms.h>
#include <orbitview/camera/lens/DistortedPinhole.h>
#include <orbitview/camera/lens/FisheyeCamera.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <string>
#include <type_traits>
#include <variant>

#include "Bindings.h"
#include "formats/ModelState.h"

namespace orbitview::python {

namespace {

// OSError where the file system failed, ValueError where the content is wrong.
[[noreturn]] void raiseError(const FormatError& error) {
    // Must be called with the GIL held, since it creates Python objects. pybind11 has no C++
    // exception class for OSError, so the Python error is set first and error_already_set then
    // carries it through the C++ frames.
    if (error.fileSystem) {
        PyErr_SetString(PyExc_OSError, error.describe().c_str());
        throw py::error_already_set();
    }
    throw py::value_error(error.describe());
}

// A NumPy view of `count` rows of `columns` values of T at `data`, which `owner` keeps alive.
template <typename T>
py::array_t<T> view(T* data, std::size_t count, std::size_t columns, py::handle owner) {
    // Passing owner as the array's base makes pybind11 wrap the memory instead of copying it, and
    // leaves it writable. The view holds a bare pointer: code that resizes the underlying vector
    // would leave earlier views pointing at freed memory.
    const auto n = static_cast<py::ssize_t>(count);
    const auto c = static_cast<py::ssize_t>(columns);
    // Zero columns asks for a one-dimensional array (n,), not for an (n, 0) one.
    if (columns == 0)
        return py::array_t<T>({n}, {static_cast<py::ssize_t>(sizeof(T))}, data, owner);
    // Strides are in bytes: 5 rows of 3 doubles have shape (5, 3) and strides (24, 8).
    return py::array_t<T>(
        {n, c}, {c * static_cast<py::ssize_t>(sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
        data, owner);
}

// The lambda limits how long the GIL is released: it is back when the lambda returns, before
// raiseError or the conversion of the model to Python needs it. The model is moved out of the
// Result, which spares a copy of its vectors.
ColmapModel readModel(const std::filesystem::path& folder) {
    Result<ColmapModel> read = [&] {
        py::gil_scoped_release released;
        return readColmapModel(folder);
    }();
    if (!read) raiseError(read.error());
    return std::move(read).value();
}

// Follows the pattern of readModel: the outcome leaves the lambda as a value and is raised only
// after the GIL is held again.
void writeModel(const ColmapModel& model, const std::filesystem::path& folder, bool binary) {
    const Status written = [&] {
        py::gil_scoped_release released;
        return writeColmapModel(folder, model, binary ? ColmapForm::binary : ColmapForm::text);
    }();
    if (!written) raiseError(written.error());
}

// A transforms.json file as a sparse model without points, through colmapFromTransforms.
ColmapModel readTransforms(const std::filesystem::path& path) {
    // Two steps can fail. An error from reading the file is passed on as it is; the conversion
    // sees only the parsed content and not where it came from, so the path is added to its error
    // here.
    Result<ColmapModel> model = [&]() -> Result<ColmapModel> {
        py::gil_scoped_release released;
        auto file = readTransformsJson(path);
        if (!file) return file.error();
        auto converted = colmapFromTransforms(file.value());
        if (!converted) {
            FormatError error = converted.error();
            error.file = path.string();
            return error;
        }
        return converted;
    }();
    if (!model) raiseError(model.error());
    return std::move(model).value();
}

// The conversion comes before the write, so a model that cannot be expressed as transforms raises
// without writeTransformsJson being called, and a file already at that path is left alone.
void writeTransforms(const ColmapModel& model, const std::filesystem::path& path) {
    const Status written = [&]() -> Status {
        py::gil_scoped_release released;
        auto file = transformsFromColmap(model);
        if (!file) {
            FormatError error = file.error();
            error.file = path.string();
            return error;
        }
        return writeTransformsJson(path, file.value());
    }();
    if (!written) raiseError(written.error());
}

// Searches by id, not by position: with ids 4 and 9, id 9 finds the second image and id 1 raises.
// If an id occurs twice, the first image wins. The result refers into the model and holds only
// while its image list is unchanged.
const ColmapImage& imageById(const ColmapModel& model, std::uint32_t id) {
    for (const ColmapImage& image : model.images) {
        if (image.id == id) return image;
    }
    throw py::value_error("the model has no image " + std::to_string(id));
}

// The camera of an image, with its lens, that projects world points into the image in the
// model's pixel convention.
py::object imageCamera(const ColmapModel& model, std::uint32_t imageId) {
    // Finds the image, then the camera it names, then turns that camera's parameters into
    // intrinsics and combines them with the image's pose. An unknown image or camera id gives a
    // ValueError; a failed conversion goes through raiseError.
    const ColmapImage& image = imageById(model, imageId);
    for (const ColmapCamera& camera : model.cameras) {
        if (camera.id != image.cameraId) continue;
        const auto intrinsics = intrinsicsFromColmap(camera);
        if (!intrinsics) raiseError(intrinsics.error());
        const auto lensCamera = colmapImageCamera(image, intrinsics.value());
        if (!lensCamera) raiseError(lensCamera.error());
        // Each lens camera as its Python class; a lens camera without one yet is a TypeError.
        return std::visit(
            [&](const auto& c) -> py::object {
                using C = std::decay_t<decltype(c)>;
                // Asks pybind11 whether this alternative of the variant has a registered class.
                // Without the test py::cast would fail with a general message that names neither
                // the image nor the camera.
                if (!py::detail::get_type_info(typeid(C))) {
                    throw py::type_error("image " + std::to_string(imageId) + ": camera " +
                                         std::to_string(camera.id) + " (" +
                                         std::string(colmapModelName(camera.model)) +
                                         ") has no Python camera class yet");
                }
                // The camera is copied into the Python object, because the variant is local to
                // this call. Later edits to the model's pose or parameters therefore need a new
                // image_camera call.
                return py::cast(c);
            },
            lensCamera.value());
    }
    throw py::value_error("image " + std::to_string(imageId) + " names camera " +
                          std::to_string(image.cameraId) + ", which does not exist");
}

// The list is new on each call, but its items refer to the model's own elements: changing an
// item's values changes the model, appending to the list does not. Each item keeps the model
// alive, and a view taken from an item keeps the item alive, so the chain holds even when only the
// array is left.
template <typename T>
py::list references(std::vector<T>& items, py::handle owner) {
    py::list out;
    for (T& item : items)
        out.append(py::cast(&item, py::return_value_policy::reference_internal, owner));
    return out;
}

}  // namespace

namespace {

// Version 1 held cameras, images and points3D; version 2 also rigs and frames.
constexpr int modelStateVersion = 2;

// Writes eight bytes, lowest first, whatever the machine's byte order: 300 becomes 44, 1 and six
// zeros. modelFromState reads them back in the same order.
void putLength(std::string& out, std::size_t length) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(length >> (8 * i)));
}

}  // namespace

// Every section is encoded before any is joined, so a part that cannot be encoded raises without a
// partial state being built.
py::tuple modelState(const ColmapModel& model) {
    const auto cameras = colmapCamerasBinary(model.cameras);
    if (!cameras) raiseError(cameras.error());
    const auto images = colmapImagesBinary(model.images);
    if (!images) raiseError(images.error());
    const auto points = colmapPoints3DBinary(model.points);
    if (!points) raiseError(points.error());
    const auto rigs = colmapRigsBinary(model.rigs);
    if (!rigs) raiseError(rigs.error());
    const auto frames = colmapFramesBinary(model.frames);
    if (!frames) raiseError(frames.error());
    std::string bytes;
    // The order is part of the layout and must match modelFromState. Version 1 states hold just
    // the first three sections, which is why rigs and frames come after them. An empty section
    // still gets its length. The pointers refer into the results above, which outlive the loop.
    const std::string* files[] = {&cameras.value(), &images.value(), &points.value(), &rigs.value(),
                                  &frames.value()};
    for (const std::string* file : files) {
        putLength(bytes, file->size());
        bytes += *file;
    }
    return py::make_tuple(modelStateVersion, py::bytes(bytes));
}

// Undoes modelState in four stages: check the tuple's shape, check the version, cut the bytes into
// sections, parse each section. Nothing is parsed until all the lengths have been found to fit.
ColmapModel modelFromState(const py::object& state) {
    // The tests run from left to right, so the tuple's type and length are known before its items
    // are read. The message quotes at most 80 characters of the state, which could otherwise be a
    // whole model.
    if (!py::isinstance<py::tuple>(state) || py::len(state) != 2 ||
        !py::isinstance<py::int_>(state[py::int_(0)]) ||
        !py::isinstance<py::bytes>(state[py::int_(1)])) {
        throw py::type_error("ColmapModel: expected a pickled state (version, bytes), got " +
                             py::repr(state).cast<std::string>().substr(0, 80));
    }
    const py::object version = state[py::int_(0)];
    if (!version.equal(py::int_(1)) && !version.equal(py::int_(modelStateVersion))) {
        throw py::value_error("ColmapModel: cannot read a pickled state of version " +
                              py::str(version).cast<std::string>() + "; orbitview " +
                              ORBITVIEW_VERSION + " reads version " +
                              std::to_string(modelStateVersion));
    }
    // The bytes are copied into a local string that must live until parsing ends, because rest and
    // files are only views into it.
    const std::string bytes = state[py::int_(1)].cast<std::string>();
    std::string_view rest(bytes);
    std::string_view files[5];
    // Version 1 has three sections, so files[3] and files[4] stay empty and are not parsed below.
    const std::size_t fileCount = version.equal(py::int_(1)) ? 3 : 5;
    for (std::size_t f = 0; f < fileCount; ++f) {
        std::string_view& file = files[f];
        std::size_t length = 0;
        if (rest.size() >= 8) {
            for (int i = 0; i < 8; ++i) {
                // The byte goes through unsigned char, or one of 128 and above could count as
                // negative and set all higher bits. It is widened before the shift because
                // shifting a 32-bit int by 32 or more is undefined.
                length |= std::size_t{static_cast<unsigned char>(rest[i])} << (8 * i);
            }
        }
        // Fewer than 8 bytes is tested first, so the subtraction cannot wrap below zero.
        // Subtracting from the size also avoids 8 + length, which would overflow for a huge
        // length. With 20 bytes left, length 12 fits and 13 raises.
        if (rest.size() < 8 || rest.size() - 8 < length) {
            throw py::value_error("ColmapModel: the pickled state is cut short");
        }
        file = rest.substr(8, length);
        rest.remove_prefix(8 + length);
    }
    // Leftover bytes mean that the version and the content disagree: five sections marked as
    // version 1 would leave two unread and raise here.
    if (!rest.empty()) throw py::value_error("ColmapModel: the pickled state is too long");
    ColmapModel model;
    // The second argument is a label for the section, as there is no file whose path could be
    // given.
    auto cameras = parseColmapCamerasBinary(files[0], "pickled cameras.bin");
    if (!cameras) raiseError(cameras.error());
    auto images = parseColmapImagesBinary(files[1], "pickled images.bin");
    if (!images) raiseError(images.error());
    auto points = parseColmapPoints3DBinary(files[2], "pickled points3D.bin");
    if (!points) raiseError(points.error());
    // Rigs and frames start empty, which is how a version 1 state comes back; a version 2 state
    // fills them below.
    ColmapModel out{
        std::move(cameras.value()), std::move(images.value()), std::move(points.value()), {}, {}};
    if (fileCount == 5) {
        auto rigs = parseColmapRigsBinary(files[3], "pickled rigs.bin");
        if (!rigs) raiseError(rigs.error());
        auto frames = parseColmapFramesBinary(files[4], "pickled frames.bin");
        if (!frames) raiseError(frames.error());
        out.rigs = std::move(rigs).value();
        out.frames = std::move(frames).value();
    }
    return out;
}

// Registers the element classes, then the model, then the readers. pybind11 writes a function's
// signature when it is defined, so ColmapModel has to be known before the readers for their help
// text to show its Python name.
void bindFormats(py::module_& module) {
    py::class_<ColmapCamera>(module, "ColmapCamera", "A camera of a sparse model.")
        .def_property_readonly("id", [](const ColmapCamera& c) { return c.id; })
        .def_property_readonly(
            "model", [](const ColmapCamera& c) { return std::string(colmapModelName(c.model)); })
        .def_property_readonly("model_id",
                               [](const ColmapCamera& c) { return static_cast<int>(c.model); })
        .def_property_readonly("width", [](const ColmapCamera& c) { return c.width; })
        .def_property_readonly("height", [](const ColmapCamera& c) { return c.height; })
        .def_property_readonly(
            "params",
            [](py::object self) {
                // The getter takes the Python object and not the C++ reference, because the view
                // needs an owner to keep alive. The attribute itself cannot be assigned, but
                // c.params[0] = 500 changes the camera inside the model.
                ColmapCamera& c = self.cast<ColmapCamera&>();
                return view(c.params.data(), c.params.size(), 0, self);
            },
            "The parameters in the model's order, a writable view (n,).");

    py::class_<ColmapImage>(module, "ColmapImage", "A registered image of a sparse model.")
        .def_property_readonly("id", [](const ColmapImage& i) { return i.id; })
        .def_property_readonly("camera_id", [](const ColmapImage& i) { return i.cameraId; })
        .def_property_readonly("name", [](const ColmapImage& i) { return i.name; })
        .def_property_readonly(
            "rotation",
            [](py::object self) {
                ColmapImage& i = self.cast<ColmapImage&>();
                // Reads four values in a row starting at w, so the quaternion must store w, x, y,
                // z next to each other in this order. Reordering its fields would reorder the
                // array without a compile error.
                return view(&i.rotation.w, 4, 0, self);
            },
            "The world-to-camera quaternion (w, x, y, z), a writable view (4,).")
        .def_property_readonly(
            "translation",
            [](py::object self) {
                ColmapImage& i = self.cast<ColmapImage&>();
                // Relies on x, y and z being adjacent in memory, like the quaternion above.
                return view(&i.translation.x, 3, 0, self);
            },
            "The world-to-camera translation, a writable view (3,).")
        .def_property_readonly(
            "points2d",
            [](py::object self) {
                ColmapImage& i = self.cast<ColmapImage&>();
                // The coordinates are stored flat, two for each keypoint: keypoint 3 is values 6
                // and 7 and appears as row 3.
                return view(i.points2D.data(), i.numPoints2D(), 2, self);
            },
            "The keypoints (K, 2), top-left image corner at (0, 0), a writable view.")
        .def_property_readonly(
            "point3d_ids",
            [](py::object self) {
                ColmapImage& i = self.cast<ColmapImage&>();
                // The same 64 bits are read as signed, so an id with every bit set shows as -1,
                // the mark for no point.
                return view(reinterpret_cast<std::int64_t*>(i.point3DIds.data()), i.numPoints2D(),
                            0, self);
            },
            "The 3-D point of each keypoint (K,) int64, -1 for none, a writable view.");

    py::class_<ColmapModel>(module, "ColmapModel",
                            "A sparse model: cameras, images, and 3-D points as NumPy arrays that "
                            "are writable views into the model.")
        .def_property_readonly(
            "cameras",
            [](py::object self) { return references(self.cast<ColmapModel&>().cameras, self); })
        .def_property_readonly(
            "images",
            [](py::object self) { return references(self.cast<ColmapModel&>().images, self); })
        .def_property_readonly(
            "point_ids",
            [](py::object self) {
                // point_ids, points, colors and errors all take their row count from p.size(), so
                // row i means the same point in each. The four vectors must therefore be kept at
                // equal length.
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                return view(p.ids.data(), p.size(), 0, self);
            },
            "(N,) uint64")
        .def_property_readonly(
            "points",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                return view(p.xyz.data(), p.size(), 3, self);
            },
            "(N, 3) float64, world coordinates")
        .def_property_readonly(
            "colors",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                return view(p.rgb.data(), p.size(), 3, self);
            },
            "(N, 3) uint8, RGB")
        .def_property_readonly(
            "errors",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                return view(p.errors.data(), p.size(), 0, self);
            },
            "(N,) float64, mean reprojection error in pixels")
        .def_property_readonly(
            "track_starts",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                // Uses the vector's own size because it has one entry more than there are points.
                // With starts 0, 2, 5, point 1 owns track entries 2, 3 and 4.
                return view(p.trackStarts.data(), p.trackStarts.size(), 0, self);
            },
            "(N + 1,) uint64: the track of point i is track_starts[i]:track_starts[i + 1]")
        .def_property_readonly(
            "track_image_ids",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                // Entry j here and entry j of track_point2d together name one observation: the
                // image's id, which is not its position in images, and the keypoint's row in that
                // image.
                return view(p.trackImageIds.data(), p.trackImageIds.size(), 0, self);
            },
            "(M,) uint32")
        .def_property_readonly(
            "track_point2d",
            [](py::object self) {
                ColmapPoints3D& p = self.cast<ColmapModel&>().points;
                return view(p.trackPoint2D.data(), p.trackPoint2D.size(), 0, self);
            },
            "(M,) uint32, keypoint indices into the image's points2d")
        .def("image_camera", &imageCamera, py::arg("image_id"),
             "The camera of an image with its lens at its pose, projecting world points to the "
             "model's pixel convention: a DistortedPinhole for the perspective models, a "
             "FisheyeCamera for OPENCV_FISHEYE and the other fisheye models (SIMPLE_FISHEYE, "
             "FISHEYE, SIMPLE_RADIAL_FISHEYE, RADIAL_FISHEYE), an EquirectangularCamera for "
             "EQUIRECTANGULAR, the lens's own camera for the others.")
        .def("write", &writeModel, py::arg("folder"), py::arg("binary") = true,
             "Writes cameras, images and points3D (.bin, or .txt) into an existing folder.")
        .def("write_transforms_json", &writeTransforms, py::arg("path"),
             "Writes the images' poses and intrinsics as a transforms.json file: camera-to-world "
             "in OpenGL's camera axes, the world unchanged, cx and cy as they are.");

    module.def("read_colmap_model", &readModel, py::arg("folder"),
               "Reads the sparse model of a folder: the .bin files when all three are there, "
               "else the .txt files. OSError when they cannot be read, ValueError naming the "
               "file and line or byte where the content is wrong.");
    module.def("read_transforms_json", &readTransforms, py::arg("path"),
               "A transforms.json file as a model of cameras and images, without points: the "
               "inverse of ColmapModel.write_transforms_json.");
}

}  // namespace orbitview::python
