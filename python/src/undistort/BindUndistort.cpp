/*
 * Gives Python the undistortion of single cameras and images: maps between two cameras, points
 * moved from one to the other, pinhole cameras and views derived from a source, and images sampled
 * through a map. Cameras come in as AnyCamera, so one wrapper serves every lens type. The wrappers
 * that fill arrays check their arguments and allocate the NumPy output under the GIL, and the
 * library writes straight into that memory, mostly with the GIL released. An (H, W, 2) map feeds
 * remap directly, or opencv_maps for use with cv2.remap, and the result of undistorted_camera can
 * serve as build_map's target.
 */
#include <orbitview/camera/undistort/ImageMap.h>
#include <orbitview/camera/undistort/PinholeViews.h>
#include <orbitview/camera/undistort/ProcessorCount.h>
#include <orbitview/camera/undistort/Remap.h>
#include <orbitview/camera/undistort/UndistortMap.h>
#include <orbitview/camera/undistort/UndistortedCamera.h>
#include <pybind11/numpy.h>

#include <cmath>
#include <cstring>
#include <string>
#include <variant>

#include "Bindings.h"
#include "CameraChoices.h"
#include "support/Arrays.h"
#include "undistort/AnyCameraArgument.h"

namespace orbitview::python {

namespace {

// A negative count must be refused before the cast, which would turn -1 into 4294967295. Zero
// passes through and means all processors.
unsigned threadsFrom(std::int64_t threads) {
    if (threads < 0)
        throw py::value_error("threads: expected 0 (all) or more, got " + std::to_string(threads));
    return static_cast<unsigned>(threads);
}

// The overloads hide that Camera has its size in fields and LensCamera behind methods, so one
// generic lambda in std::visit works for each alternative of AnyCamera.
std::pair<std::int32_t, std::int32_t> sizeOf(const Camera& c) { return {c.width, c.height}; }
template <class Lens>
std::pair<std::int32_t, std::int32_t> sizeOf(const LensCamera<Lens>& c) {
    return {c.width(), c.height()};
}

// A (H, W, 2) float64 array, C-contiguous (a copy where it was not).
DoubleArray mapArrayFrom(py::handle value) {
    const DoubleArray array = doubleArray(value, "map: a (H, W, 2) array");
    // ndim is tested first because shape(2) throws an index error of its own on an array with
    // fewer axes.
    if (array.ndim() != 3 || array.shape(2) != 2)
        throw py::value_error("map: expected a (H, W, 2) array, got shape " + shapeText(array));
    return array;
}

// Borrows the array's memory, so the array must outlive the view. The span counts doubles, not
// pixels: shape (480, 640, 2) gives width 640, height 480 and 614400 values. The array has to be
// C-contiguous, as mapArrayFrom returns it.
ImageMapView mapViewOf(const DoubleArray& array) {
    return ImageMapView{static_cast<std::int32_t>(array.shape(1)),
                        static_cast<std::int32_t>(array.shape(0)),
                        {array.data(), static_cast<std::size_t>(array.size())}};
}

// A (H, W, 2) float64 array as an ImageMap.
ImageMap imageMapFrom(py::handle value) {
    const DoubleArray array = mapArrayFrom(value);
    ImageMap map{
        static_cast<std::int32_t>(array.shape(1)), static_cast<std::int32_t>(array.shape(0)), {}};
    // Copies the values, so the returned map no longer depends on the Python array, unlike the
    // view from mapViewOf.
    map.xy.assign(array.data(), array.data() + array.size());
    return map;
}

// The pattern of the map builders: cameras and thread count are converted first, as they can throw
// Python errors, then the output is allocated, and only the arithmetic runs without the GIL.
DoubleArray buildMapArray(py::handle source, py::handle target, std::int64_t threads) {
    const AnyCamera s = anyCameraFrom(source, "source");
    const AnyCamera t = anyCameraFrom(target, "target");
    const unsigned n = threadsFrom(threads);
    // The size comes from the target, since the map has one entry for each target pixel; the
    // source's size plays no part in the shape.
    const std::int32_t width = std::visit([](const auto& c) { return sizeOf(c).first; }, t);
    const std::int32_t height = std::visit([](const auto& c) { return sizeOf(c).second; }, t);
    // A negative camera size is clamped to 0, which makes an empty array instead of a shape NumPy
    // refuses. Rows come first: a target 640 wide and 480 high gives (480, 640, 2).
    DoubleArray out = newArray({std::max(0, height), std::max(0, width), 2});
    {
        py::gil_scoped_release released;
        buildMap(s, t, {out.mutable_data(), static_cast<std::size_t>(out.size())}, n);
    }
    return out;
}

// Gives one output row for each input row, in the same order, so callers can match points by
// index.
DoubleArray transferArray(py::handle from, py::handle to, py::handle points, std::int64_t threads) {
    const AnyCamera f = anyCameraFrom(from, "from_camera");
    const AnyCamera t = anyCameraFrom(to, "to_camera");
    const DoubleArray rows = pointRows(points, 2, "points");
    DoubleArray out = newArray({rows.shape(0), 2});
    const unsigned n = threadsFrom(threads);
    // The spans are plain memory taken while the GIL is held, so the work below handles no Python
    // object. Ten points make 20 doubles in and 20 out.
    const std::span<const double> in(rows.data(), static_cast<std::size_t>(rows.size()));
    const std::span<double> written(out.mutable_data(), static_cast<std::size_t>(out.size()));
    // Declared last and so destroyed first: the GIL is back before the arrays declared above drop
    // their references, which needs the lock. A Python object declared after this line would break
    // that.
    py::gil_scoped_release released;
    transferPoints(f, t, in, written, n);
    return out;
}

// Works like buildMapArray, but fills two float32 planes of height * width values each instead of
// one array of interleaved x, y pairs.
py::tuple buildOpenCVMapArrays(py::handle source, py::handle target, std::int64_t threads) {
    const AnyCamera s = anyCameraFrom(source, "source");
    const AnyCamera t = anyCameraFrom(target, "target");
    const unsigned n = threadsFrom(threads);
    const std::int32_t width = std::visit([](const auto& c) { return sizeOf(c).first; }, t);
    const std::int32_t height = std::visit([](const auto& c) { return sizeOf(c).second; }, t);
    py::array_t<float> mx({std::max(0, height), std::max(0, width)});
    py::array_t<float> my({std::max(0, height), std::max(0, width)});
    {
        py::gil_scoped_release released;
        buildOpenCVMaps(s, t, {mx.mutable_data(), static_cast<std::size_t>(mx.size())},
                        {my.mutable_data(), static_cast<std::size_t>(my.size())}, n);
    }
    return py::make_tuple(mx, my);
}

// Takes a finished map, from build_map or made by the caller, and copies it before the conversion.
// It has no threads argument and keeps the GIL for the whole call.
py::tuple openCVMapArrays(py::handle value) {
    const ImageMap map = imageMapFrom(value);
    py::array_t<float> mx({map.height, map.width}), my({map.height, map.width});
    toOpenCVMaps(map, {mx.mutable_data(), static_cast<std::size_t>(mx.size())},
                 {my.mutable_data(), static_cast<std::size_t>(my.size())});
    return py::make_tuple(mx, my);
}

// new_k (3, 3), OpenCV's K: [[fx, skew, cx], [0, fy, cy], [0, 0, 1]], fx and fy not zero.
PinholeIntrinsics newKFrom(py::handle value) {
    const DoubleArray k = shaped(value, {3, 3}, "new_k");
    const double* m = k.data();
    // Has to come before the tests below: a NaN focal length is not equal to 0.0 and would pass
    // the last one.
    for (py::ssize_t i = 0; i < 9; ++i)
        if (!std::isfinite(m[i])) throw py::value_error("new_k: expected finite values");
    // The indices run row by row, so m[3], m[6], m[7] and m[8] are the entries below the diagonal
    // and the last one. The comparison is exact: a K scaled so that its last entry is 2 is
    // refused, not normalised.
    if (m[3] != 0.0 || m[6] != 0.0 || m[7] != 0.0 || m[8] != 1.0)
        throw py::value_error("new_k: expected [[fx, skew, cx], [0, fy, cy], [0, 0, 1]]");
    if (m[0] == 0.0 || m[4] == 0.0) throw py::value_error("new_k: expected fx and fy not zero");
    // Reorders K to fx, fy, cx, cy, skew. [[800, 0, 319.5], [0, 810, 239.5], [0, 0, 1]] becomes
    // {800, 810, 319.5, 239.5, 0}. The centre stays in OpenCV's pixel coordinates; no half pixel
    // is added here.
    return {m[0], m[4], m[2], m[5], m[1]};
}

// The source, which must have a lens, and the map's size: (width, height), or the source's.
std::pair<std::int32_t, std::int32_t> undistortSize(const AnyCamera& source, py::handle size) {
    // Refused here, before any allocation, so both undistort map builders give the same TypeError
    // for a camera without a lens.
    if (std::holds_alternative<Camera>(source))
        throw py::type_error("source: expected a camera with a lens, got a Camera");
    if (size.is_none()) return std::visit([](const auto& c) { return sizeOf(c); }, source);
    const DoubleArray wh = valuesOf(size, 2, "size", "(width, height)");
    const double w = wh.data()[0], h = wh.data()[1];
    // Written as the negation of what is allowed so that NaN, which fails every comparison, is
    // refused too. The upper bound of 1073741824 keeps the casts to int32 in range, and the floor
    // tests turn away a size such as 640.5.
    if (!(w >= 1.0 && h >= 1.0 && w <= (1 << 30) && h <= (1 << 30)) || w != std::floor(w) ||
        h != std::floor(h))
        throw py::value_error("size: expected (width, height), positive whole numbers, got (" +
                              std::to_string(w) + ", " + std::to_string(h) + ")");
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

DoubleArray buildUndistortMapArray(py::handle source, py::handle newK, py::handle size,
                                   std::int64_t threads) {
    const AnyCamera s = anyCameraFrom(source, "source");
    const PinholeIntrinsics k = newKFrom(newK);
    // Gives width first while the array takes the rows first: size (640, 480) makes a map of shape
    // (480, 640, 2).
    const auto [width, height] = undistortSize(s, size);
    const unsigned n = threadsFrom(threads);
    DoubleArray out = newArray({height, width, 2});
    {
        py::gil_scoped_release released;
        buildUndistortMap(s, k, width, height,
                          {out.mutable_data(), static_cast<std::size_t>(out.size())}, n);
    }
    return out;
}

py::tuple buildUndistortOpenCVMapArrays(py::handle source, py::handle newK, py::handle size,
                                        std::int64_t threads) {
    const AnyCamera s = anyCameraFrom(source, "source");
    const PinholeIntrinsics k = newKFrom(newK);
    const auto [width, height] = undistortSize(s, size);
    const unsigned n = threadsFrom(threads);
    // Both maps in one array, map_x and map_y its halves: one allocation, which the allocator
    // hands back whole on the next call where two of half the size often come as new pages.
    py::array_t<float> both({2, height, width});
    // Each side is widened before the multiplication; in 32 bits 65536 * 65536 would overflow.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    {
        py::gil_scoped_release released;
        // map_x fills the first half and map_y starts pixels floats later, which is 307200 for 640
        // by 480. The halves do not overlap, so the library can write both at once.
        buildUndistortOpenCVMaps(s, k, width, height, {both.mutable_data(), pixels},
                                 {both.mutable_data() + pixels, pixels}, n);
    }
    // Indexing the first axis gives two (H, W) views of the same array, not copies. Each holds a
    // reference to it, so keeping either map keeps the memory of both.
    return py::make_tuple(both[py::int_(0)], both[py::int_(1)]);
}

// width and height arrive as Python objects because None has to be told apart from a number. The
// checks run from the single arguments to the options as a whole, and the search itself runs
// without the GIL.
Camera undistortedCameraOf(py::handle source, double alpha, py::object width, py::object height,
                           double borderStep, double maxFieldAngle, const std::string& keep,
                           double minScale, double maxScale, std::int64_t maxImageSize,
                           bool centred) {
    const AnyCamera s = anyCameraFrom(source, "source");
    UndistortedCameraOptions options =
        undistortedChoices(alpha, keep, minScale, maxScale, maxImageSize, centred);
    // With this choice the size is a result, so even one of the two given is an error.
    if (options.keeps == UndistortedKeeps::sourceFocalLength &&
        !(width.is_none() && height.is_none()))
        throw py::value_error("width, height: the image's size follows from keep='focal_length'");
    // 0 in the options stands for a size that was not given. An explicit 0 is refused just below,
    // so the two cannot be confused. Reading 64 bits first lets 3000000000 reach the range test,
    // where a narrower type could not hold it.
    const std::int64_t w = width.is_none() ? 0 : width.cast<std::int64_t>();
    const std::int64_t h = height.is_none() ? 0 : height.cast<std::int64_t>();
    if ((!width.is_none() && (w <= 0 || w > (1 << 30))) ||
        (!height.is_none() && (h <= 0 || h > (1 << 30))))
        throw py::value_error("width, height: expected positive image sizes, got " +
                              std::to_string(w) + ", " + std::to_string(h));
    options.width = static_cast<std::int32_t>(w);
    options.height = static_cast<std::int32_t>(h);
    options.borderStep = borderStep;
    options.maxFieldAngle = maxFieldAngle;
    // Must follow the assignments above, since borderStep and maxFieldAngle are not part of
    // undistortedChoices and would otherwise be judged by their defaults. An empty text means that
    // no fault was found.
    if (const std::string fault = undistortedCameraOptionsFault(options); !fault.empty())
        throw py::value_error(fault);
    // Declared outside the block so that the result outlives the release and is tested with the
    // GIL held.
    UndistortedPinhole p;
    {
        py::gil_scoped_release released;
        p = undistortedCamera(s, options);
    }
    if (!p.valid)
        throw py::value_error("source: sees neither its principal point nor its image's centre");
    return cameraFromPinhole(p.pinhole, p.width, p.height);
}

// Returns (name, camera) tuples in the library's order, with v.size as both sides of each square
// view. The GIL is kept throughout.
py::list pinholeViewsOf(py::handle source, int faces, py::handle rotations, std::int64_t size) {
    const AnyCamera s = anyCameraFrom(source, "source");
    const PinholeViewsOptions options = pinholeViewChoices(faces, rotations, size);
    const std::vector<PinholeView> views = pinholeViews(s, options);
    if (views.empty()) throw py::value_error("source: its focal length makes no pinhole views");
    py::list out;
    for (const PinholeView& v : views)
        out.append(py::make_tuple(v.name, cameraFromPinhole(v.pinhole, v.size, v.size)));
    return out;
}

py::array remapArray(py::handle imageValue, py::handle mapValue, const std::string& interpolation,
                     py::handle border, std::int64_t threads) {
    Interpolation mode;
    if (interpolation == "nearest")
        mode = Interpolation::nearest;
    else if (interpolation == "bilinear")
        mode = Interpolation::bilinear;
    else
        throw py::value_error("interpolation: expected 'nearest' or 'bilinear', got '" +
                              interpolation + "'");
    // Lists and other sequences are refused rather than converted: the output takes the input's
    // dtype, and a list has none.
    if (!py::isinstance<py::array>(imageValue))
        throw py::type_error(
            "image: expected a NumPy array (H, W) or (H, W, C) of uint8 or float32, got a " +
            typeName(imageValue));
    const auto given = py::reinterpret_borrow<py::array>(imageValue);
    PixelType type;
    // is() compares the dtype objects themselves. NumPy shares one object for each native built-in
    // type, so a byte-swapped float32 does not match and ends in the TypeError.
    if (given.dtype().is(py::dtype::of<std::uint8_t>()))
        type = PixelType::uint8;
    else if (given.dtype().is(py::dtype::of<float>()))
        type = PixelType::float32;
    else
        throw py::type_error("image: expected uint8 or float32, got " +
                             py::str(given.dtype()).cast<std::string>());
    // Copies only where the rows are not already contiguous, such as for a sliced or transposed
    // image. The row strides computed below hold only for this layout.
    const py::array image = py::array::ensure(given, py::array::c_style);
    // Shape (480, 640) counts as 1 channel and (480, 640, 3) as 3. Any other number of axes gives
    // 0, which the next test refuses; that test comes first in its condition, so shape(1) is not
    // asked of a 1-D array.
    const py::ssize_t channels = image.ndim() == 2 ? 1 : (image.ndim() == 3 ? image.shape(2) : 0);
    if (channels < 1 || channels > 4 || image.shape(0) > (1 << 30) || image.shape(1) > (1 << 30))
        throw py::value_error("image: expected shape (H, W) or (H, W, C) with C in 1..4, got " +
                              shapeText(image));
    // Has to stay a named variable: map only points into its memory until remap is done.
    const DoubleArray mapArray = mapArrayFrom(mapValue);
    const ImageMapView map = mapViewOf(mapArray);
    // Holds four values whatever the image has. A single number fills all of them, while a list
    // sets the first ones up to the channel count and leaves the rest at 0.
    std::array<double, 4> borderValue{};
    const DoubleArray b = doubleArray(border, "border_value: a number or one per channel");
    if (b.size() == 1)
        borderValue.fill(b.data()[0]);
    else if (b.size() == channels)
        std::copy(b.data(), b.data() + b.size(), borderValue.begin());
    else
        throw py::value_error("border_value: expected one number or " + std::to_string(channels) +
                              ", got " + std::to_string(b.size()));
    // The output's height and width come from the map, not the image. The third axis follows the
    // input's, so (H, W, 1) stays three-dimensional and (H, W) stays flat.
    std::vector<py::ssize_t> shape{map.height, map.width};
    if (image.ndim() == 3) shape.push_back(channels);
    py::array out(given.dtype(), shape);
    const std::size_t valueBytes = type == PixelType::uint8 ? 1 : 4;
    // The last field is the length of a row in bytes: 640 pixels of 3 float32 channels make 640 *
    // 3 * 4 = 7680.
    const ImageView in{image.data(),
                       static_cast<std::int32_t>(image.shape(1)),
                       static_cast<std::int32_t>(image.shape(0)),
                       static_cast<std::int32_t>(channels),
                       type,
                       static_cast<std::size_t>(image.shape(1) * channels) * valueBytes};
    // Here the row length follows the map's width: a map 800 wide with 3 uint8 channels gives 2400
    // bytes, whatever the width of the input.
    const MutableImageView o{out.mutable_data(),
                             map.width,
                             map.height,
                             static_cast<std::int32_t>(channels),
                             type,
                             static_cast<std::size_t>(map.width * channels) * valueBytes};
    // Checked before the release, so that a bad count is refused while the GIL is still held.
    const unsigned n = threadsFrom(threads);
    // As in transferArray, the release is the last local, so the GIL returns before the arrays
    // above are let go.
    py::gil_scoped_release released;
    remap(in, map, o, mode, borderValue, n);
    return out;
}

}  // namespace

// Each py::arg list has to follow its wrapper's parameter order, since pybind11 matches the names
// by position and not by the C++ names.
void bindUndistort(py::module_& module) {
    module.def("build_map", &buildMapArray, py::arg("source"), py::arg("target"),
               py::arg("threads") = 0,
               R"(The map (H, W, 2) float64 of target's image (H by W pixels): entry [row, col]
is the source image point (x, y) that the ray through the target pixel's centre
(col + 0.5, row + 0.5) hits, NaN where the source does not see it (outside its
lens's valid region or its image). Image coordinates put the top-left image corner
at (0, 0); subtract 0.5 for OpenCV's pixels, or use opencv_maps. The same bits
for any number of threads (0: all).)");
    module.def("transfer_points", &transferArray, py::arg("from_camera"), py::arg("to_camera"),
               py::arg("points"), py::arg("threads") = 0,
               R"(Image points (N, 2) of from_camera -> (N, 2) image points of to_camera that
their rays hit, NaN where to_camera does not see them: build_map's arithmetic at
any point. transfer_points(source, undistorted, keypoints) moves keypoints into
the undistorted image.)");
    module.def("opencv_maps", &openCVMapArrays, py::arg("map"),
               R"(map (H, W, 2) -> map_x (H, W), map_y (H, W) float32 in OpenCV's pixel
coordinates, for cv2.remap; NaN entries become -1e6, outside any image.)");
    module.def("build_opencv_maps", &buildOpenCVMapArrays, py::arg("source"), py::arg("target"),
               py::arg("threads") = 0,
               R"(build_map straight into OpenCV's layout: map_x (H, W), map_y (H, W) float32
for cv2.remap, the bits opencv_maps(build_map(source, target)) gives, without the
float64 map in between.)");
    // size stays a Python object down to undistortSize, which is where None turns into the
    // source's own size.
    module.def("build_undistort_map", &buildUndistortMapArray, py::arg("source"), py::arg("new_k"),
               py::arg("size") = py::none(), py::arg("threads") = 0,
               R"(The map (H, W, 2) float64 of the source's undistorted image: the pinhole of
new_k (3, 3, OpenCV's K) and size (width, height), the source's by default, with
the source's pose. build_map(source, pinhole) to rounding, formed in the source's
camera frame: pixel centre (col + 0.5, row + 0.5) is the point K^-1 (col, row, 1) of
OpenCV's pixels at unit depth, through the lens, its K and the half pixel; NaN where
the lens does not see it or it falls outside the source image. The source needs a
lens (TypeError otherwise). The same bits for any number of threads (0: all).)");
    module.def("build_undistort_opencv_maps", &buildUndistortOpenCVMapArrays, py::arg("source"),
               py::arg("new_k"), py::arg("size") = py::none(), py::arg("threads") = 0,
               R"(build_undistort_map straight into OpenCV's layout: map_x (H, W), map_y (H, W)
float32 for cv2.remap, what cv2.initUndistortRectifyMap(K, D, None, new_k, size,
CV_32FC1) gives for an OpenCV lens (cv2.fisheye's for a fisheye one) to float32
rounding; -1e6 where the lens does not see the pixel or it falls outside the image.)");
    // The choices shared with undistorted_model have the same defaults there. width, height,
    // border_step and max_field_angle exist only here, so a camera made with other values of these
    // differs from the model's.
    module.def("undistorted_camera", &undistortedCameraOf, py::arg("source"),
               py::arg("alpha") = 0.0, py::arg("width") = py::none(),
               py::arg("height") = py::none(), py::arg("border_step") = 0.25,
               py::arg("max_field_angle") = defaultMaxFieldAngle, py::arg("keep") = "size",
               py::arg("min_scale") = 0.2, py::arg("max_scale") = 2.0,
               py::arg("max_image_size") = 0, py::arg("centred_principal_point") = false,
               R"(A pinhole Camera (no lens, square pixels, the source's pose) for the source
camera's undistorted image. alpha 0: no pixel reads, bilinearly, a source pixel
outside the image or the lens's valid region; 1: every point the source sees
(within max_field_angle radians of the axis) lands in the image; between, each
side blended as OpenCV's alpha (the share of blank pixels allowed).
keep='size': width by height pixels (the source's size by default), the region
centred on the axis with the image's aspect. keep='focal_length': the source's
focal length (the mean of fx and fy), the image grown to hold the region, each
side the source edge's own; each side of the image at least min_scale and at
most max_scale times the source's, the longer at most max_image_size pixels
(0: no bound), the focal length scaled instead where a bound would be passed.
centred_principal_point: the principal point at image point (w / 2, h / 2)
exactly (K's cx = w / 2 - 0.5). Found from the source image's whole edge, every
border_step pixels, through the lens's inverse, and the valid region's boundary
where the edge leaves it. ValueError for a bad option.)");
    module.def("pinhole_views", &pinholeViewsOf, py::arg("source"), py::arg("faces") = 5,
               py::arg("rotations") = py::none(), py::arg("size") = 0,
               R"(The source as several pinhole views sharing its centre: [(name, Camera)],
the faces of a cube about it (faces=5: front, right, left, down, up, which hold
every ray up to 90 degrees from the axis; 6: back too), or one view for each
rotation of rotations (k, 3, 3, view_from_camera, x_view = R x_camera), named
view1, view2, .... Each view is square, size pixels a side (0: 2 ceil(f) + 2,
its focal length then the source's f, the mean of fx and fy), its principal
point at its centre, seeing a pixel's worth past 90 degrees across so that a
ray between two faces lands in both. ValueError for a bad choice.)");
    // The default border_value is a single number and so serves images of 1 to 4 channels alike.
    module.def("remap", &remapArray, py::arg("image"), py::arg("map"),
               py::arg("interpolation") = "bilinear", py::arg("border_value") = 0.0,
               py::arg("threads") = 0,
               R"(image (h, w) or (h, w, C), C in 1..4, uint8 or float32, sampled at map
(H, W, 2) -> (H, W) or (H, W, C) of the same dtype. 'nearest' takes the pixel
holding the point; 'bilinear' weighs the four nearest pixel centres as
cv2.remap's INTER_LINEAR with BORDER_CONSTANT (in double, where OpenCV rounds its
weights to 1/32 pixel). Pixels outside the image, and NaN map points, count as
border_value (one number, or one per channel).)");
    // Bound directly, without a wrapper, as it takes no arguments to check.
    module.def("processor_count", &processorCount,
               R"(The processors this process may run on (its affinity, as taskset or a batch
scheduler sets it), at least 1: the thread count that threads=0 means.)");
}

}  // namespace orbitview::python
