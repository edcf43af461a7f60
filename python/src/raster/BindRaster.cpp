/*
 * Exposes point-cloud rasterising and image sampling to Python on NumPy arrays. Both paths check
 * the arguments and convert them to contiguous arrays first, then wrap the buffers in spans and
 * run the C++ routine inside a ReleasedGil scope. Python objects are therefore touched before and
 * after that scope, and the local array handles keep the buffers alive during it. For rasterise
 * the results go into new arrays or into the caller's own, which must match exactly, because a
 * converted copy would never reach the caller.
 */
#include <orbitview/camera/Camera.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/camera/raster/ColourSampling.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "Bindings.h"
#include "support/Arrays.h"
#include "support/ProjectArrays.h"
#include "support/ReleasedGil.h"

namespace orbitview::python {

namespace {

// out[position] as a writeable C-contiguous array of the given dtype and shape.
template <class Value>
py::array_t<Value> outputArray(const py::tuple& out, std::size_t position, const char* name,
                               const char* dtype, std::initializer_list<py::ssize_t> shape) {
    std::string expected = std::string("out: expected ") + name + " as a writeable C-contiguous " +
                           dtype + " array of shape " +
                           shapeText(py::array_t<Value>(std::vector<py::ssize_t>(shape)));
    const py::handle value = out[position];
    if (!py::isinstance<py::array>(value))
        throw py::type_error(expected + ", got a " + typeName(value));
    const auto array = py::reinterpret_borrow<py::array>(value);
    // Nothing is converted here. The dtype is compared as an object, so a byte-swapped float64
    // array is refused although its kind and item size are those of a double.
    bool fits = array.dtype().is(py::dtype::of<Value>()) && array.writeable() &&
                (array.flags() & py::array::c_style) &&
                array.ndim() == static_cast<py::ssize_t>(shape.size());
    std::size_t axis = 0;
    // After a mismatch the && stops reading shape(axis), so an array with too few dimensions is
    // not asked for an axis it lacks, which pybind11 would answer with an index error.
    for (const py::ssize_t extent : shape) fits = fits && array.shape(axis++) == extent;
    if (!fits) {
        throw py::value_error(expected + ", got " + py::str(array.dtype()).cast<std::string>() +
                              " of shape " + shapeText(array));
    }
    // Another reference to the same array, so what is written through it lands in the caller's
    // buffer.
    return py::reinterpret_borrow<py::array_t<Value>>(value);
}

// Owning references: while one of these lives, its buffer does too, even if the caller drops its
// tuple.
struct RasterArrays {
    py::array_t<double> depth;
    py::array_t<std::int64_t> index;
    py::array_t<bool> visible;
};

// The caller's arrays, checked, or new ones; visible is empty without visibility.
RasterArrays rasterArrays(py::handle out, py::ssize_t height, py::ssize_t width, py::ssize_t count,
                          bool visibility) {
    // Without visibility the array still exists but has length 0, so later code can handle three
    // arrays in both cases.
    const py::ssize_t flags = visibility ? count : 0;
    if (out.is_none()) {
        // New arrays hold whatever was in their memory, so each pixel must be written before they
        // are returned.
        return {py::array_t<double>({height, width}), py::array_t<std::int64_t>({height, width}),
                py::array_t<bool>(flags)};
    }
    const std::size_t wanted = visibility ? 3 : 2;
    // The tuple must have exactly the wanted length: three arrays with visibility=False are
    // refused, as are two with visibility=True. A list is refused too. The message keeps the first
    // 80 bytes of the repr, since large arrays print long.
    if (!py::isinstance<py::tuple>(out) || py::len(out) != wanted) {
        throw py::value_error("out: expected a tuple of " + std::to_string(wanted) +
                              " arrays (depth, index" + (visibility ? ", visible)" : ")") +
                              ", got " + py::repr(out).cast<std::string>().substr(0, 80));
    }
    const auto arrays = py::reinterpret_borrow<py::tuple>(out);
    return {outputArray<double>(arrays, 0, "depth", "float64", {height, width}),
            outputArray<std::int64_t>(arrays, 1, "index", "int64", {height, width}),
            visibility ? outputArray<bool>(arrays, 2, "visible", "bool", {count})
                       : py::array_t<bool>(0)};
}

// The workspace of the calling thread, kept for its next call.
RasterWorkspace& threadWorkspace() {
    // One workspace per thread, because calls from several Python threads can run at the same time
    // once the GIL is released. Its memory stays with the thread until the thread ends.
    thread_local RasterWorkspace workspace;
    return workspace;
}

RasterDepth rasterDepthFrom(const std::string& depth) {
    if (depth == "z") return RasterDepth::z;
    if (depth == "range") return RasterDepth::range;
    throw py::value_error("depth: expected 'z' or 'range', got '" + depth + "'");
}

// Instantiated for Camera and for each lens camera. The order of the steps matters: the view gives
// the image size, the size gives the shapes to check or allocate, and the spans need both.
template <class AnyCamera>
py::tuple rasteriseArrays(const AnyCamera& camera, py::handle points, std::int32_t threads,
                          double relativeTolerance, const std::string& depth, bool visibility,
                          py::handle out) {
    if (threads < 1)
        throw py::value_error("threads: expected 1 or more, got " + std::to_string(threads));
    // An unknown depth name raises here, before the points are converted.
    const RasterOptions options{threads, relativeTolerance, rasterDepthFrom(depth)};
    const DoubleArray rows = pointRows(points, 3, "points");
    const RasterView<AnyCamera> view(camera);
    // Tested before the arrays are made, as their shapes are (height, width).
    if (view.width() <= 0 || view.height() <= 0) {
        throw py::value_error("camera: expected an image size, got " +
                              std::to_string(view.width()) + " x " + std::to_string(view.height()));
    }
    const py::ssize_t count = rows.shape(0);
    RasterArrays arrays = rasterArrays(out, view.height(), view.width(), count, visibility);
    // New arrays cannot overlap anything, so this is needed just for the caller's. The points take
    // part because rows can be the caller's own buffer when no conversion was needed, and writing
    // depths over it would change points still to be read. An empty visible is skipped by
    // checkApart.
    if (!out.is_none()) checkApart({rows, arrays.depth, arrays.index, arrays.visible});
    const auto n = static_cast<std::size_t>(count);
    const std::size_t pixels = static_cast<std::size_t>(arrays.depth.size());
    // Flat spans over the two images, row after row: 480 x 640 gives 307200 pixels each. The
    // pointers are taken here, while the GIL is still held.
    const RasterImages images{{arrays.depth.mutable_data(), pixels},
                              {arrays.index.mutable_data(), pixels},
                              {arrays.visible.mutable_data(), visibility ? n : 0}};
    bool drawn = false;
    {
        // Copied before the GIL is released, since another Python thread could change the camera
        // object while the points are drawn.
        const AnyCamera fixed = camera;
        // Takes the number of points and a cost for this camera type. The GIL is held again at the
        // closing brace, ahead of the code below that builds Python objects.
        const ReleasedGil released(n, rasteriseCost(fixed));
        drawn =
            rasterise(fixed, std::span<const Vec3>(reinterpret_cast<const Vec3*>(rows.data()), n),
                      images, options, &threadWorkspace());
    }
    // The result is kept in a flag and tested outside the scope, so the error is raised with the
    // GIL held.
    if (!drawn)
        throw py::value_error("camera: its image of more than 2**31 - 1 pixels is too large");
    // With out given, these are the caller's own arrays, filled, and not copies.
    if (!visibility) return py::make_tuple(arrays.depth, arrays.index);
    return py::make_tuple(arrays.depth, arrays.index, arrays.visible);
}

Sampling samplingFrom(const std::string& mode) {
    if (mode == "nearest") return Sampling::nearest;
    if (mode == "bilinear") return Sampling::bilinear;
    throw py::value_error("mode: expected 'nearest' or 'bilinear', got '" + mode + "'");
}

// Channel is the element type the image is read as, uint8 or float, and the result is float32
// either way. The caller has already checked the image's dimensions and sides.
template <class Channel>
py::array_t<float> sampleImage(const py::array& image, const DoubleArray& xy, py::handle visible,
                               Sampling sampling) {
    const py::ssize_t count = xy.shape(0);
    // A (H, W) image is sampled as one channel, but its result stays (N,) and does not become (N,
    // 1).
    const py::ssize_t channels = image.ndim() == 3 ? image.shape(2) : 1;
    using Flags = py::array_t<bool, py::array::c_style | py::array::forcecast>;
    Flags mask;
    if (!visible.is_none()) {
        // The conversion turns nonzero numbers into true. On failure ensure clears the Python
        // error and returns an empty handle, so that case gets the same ValueError as a wrong
        // shape. The length must equal the number of points, as the span below is built with n and
        // not with the mask's own size.
        mask = Flags::ensure(visible);
        if (!mask || mask.ndim() != 1 || mask.shape(0) != count) {
            throw py::value_error("visible: expected a bool array of shape (" +
                                  std::to_string(count) + ",)");
        }
    }
    py::array_t<float> out =
        image.ndim() == 3 ? py::array_t<float>({count, channels}) : py::array_t<float>(count);
    const auto n = static_cast<std::size_t>(count);
    // x and y from the rows of xy into two contiguous arrays.
    std::vector<double> x(n), y(n);
    const double* in = xy.data();
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = in[2 * i];
        y[i] = in[2 * i + 1];
    }
    // NumPy's shape is (height, width, channels), so the width comes from axis 1 and the height
    // from axis 0. The narrowing to 32 bits loses nothing, because sample limits each side to the
    // largest int32.
    const ColourImage<Channel> colours{
        {static_cast<const Channel*>(image.data()), static_cast<std::size_t>(image.size())},
        static_cast<std::int32_t>(image.shape(1)),
        static_cast<std::int32_t>(image.shape(0)),
        static_cast<std::int32_t>(channels)};
    {
        const ReleasedGil released(n, sampleNanoseconds);
        // An empty span stands for no visible argument. The output holds n * channels floats: 10
        // points of a three-channel image fill 30.
        sampleColours(
            colours, x, y,
            visible.is_none() ? std::span<const bool>() : std::span<const bool>(mask.data(), n),
            sampling, {out.mutable_data(), n * static_cast<std::size_t>(channels)});
    }
    return out;
}

py::array_t<float> sample(py::handle image, py::handle xy, py::handle visible,
                          const std::string& mode) {
    // The mode is resolved first, so a misspelt one raises before any array is converted.
    const Sampling sampling = samplingFrom(mode);
    const DoubleArray points = pointRows(xy, 2, "xy");
    const std::string expected = "image: expected numbers in shape (H, W) or (H, W, C)";
    // asarray also takes nested lists and other array-likes, and makes no copy of an existing
    // array.
    const auto array = py::module_::import("numpy").attr("asarray")(image).cast<py::array>();
    // Lets through unsigned, signed and floating dtypes. Booleans have kind 'b' and complex
    // numbers 'c', so both raise TypeError.
    const char kind = array.dtype().kind();
    if (kind != 'u' && kind != 'i' && kind != 'f') {
        throw py::type_error(expected + ", got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    if (array.ndim() != 2 && array.ndim() != 3) {
        throw py::value_error(expected + ", got shape " + shapeText(array));
    }
    // sampleImage stores the sides as int32, where a longer one would wrap. The dimension test
    // stands before each shape(2), since a (H, W) image has no such axis.
    const py::ssize_t largest = std::numeric_limits<std::int32_t>::max();
    if (array.shape(0) < 1 || array.shape(1) < 1 || (array.ndim() == 3 && array.shape(2) < 1) ||
        array.shape(0) > largest || array.shape(1) > largest ||
        (array.ndim() == 3 && array.shape(2) > largest)) {
        throw py::value_error(expected + " with no side empty, got shape " + shapeText(array));
    }
    // Bytes are sampled as they are, which spares a float copy of the whole image. An image that
    // is not C-contiguous, such as a slice with a step, is copied into order by ensure.
    if (array.dtype().is(py::dtype::of<std::uint8_t>())) {
        return sampleImage<std::uint8_t>(
            py::array_t<std::uint8_t, py::array::c_style>::ensure(array), points, visible,
            sampling);
    }
    // The other dtypes are converted to float32 before sampling, so large integers are rounded:
    // 16777217 becomes 16777216.
    return sampleImage<float>(
        py::array_t<float, py::array::c_style | py::array::forcecast>::ensure(array), points,
        visible, sampling);
}

constexpr const char* rasteriseDoc =
    R"(Depth and index images of a point cloud, with occlusion: points (N, 3) ->
depth (H, W) float64, index (H, W) int64, visible (N,) bool.

A point falls in pixel (floor(x), floor(y)) of its image coordinates, pixel
centres being at integer + 0.5, when it is in view and 0 <= x < width,
0 <= y < height. Each pixel holds the depth and the index of the nearest point
that falls in it, equal depths going to the lowest index; +inf and -1 where
none does.

depth chooses what depth is. 'z' (the default): the very depth project gives,
z in the camera's frame; in view is depth > 0 and finite, for a lens camera
also where its lens sees the point, so nothing beside or behind the camera's
plane draws. 'range': the distance from the eye, the norm of the point in the
camera's frame (R X + t; for Camera the point less the eye), the same bits on
every machine; a lens camera then draws every point its lens sees (in_view)
whatever its z, a fisheye past 90 degrees and a panorama's whole sphere, while
Camera still draws only in front of its eye (under parallel projection every
range is 1, as every depth). Nearest by range and nearest by z may pick
different points even in front of the camera. Any other value raises
ValueError.

visible is true for a point in view and in the image whose depth is at most
depth[pixel] * (1 + relative_tolerance): with no tolerance, the pixel's
winner and points of exactly its depth.

threads splits the points; the result is the same bits with any number.
visibility=False leaves visible out, and returns (depth, index); with a
tolerance the flags take a second pass over the points. out, a tuple
(depth, index[, visible]) of C-contiguous arrays of those dtypes and shapes,
receives the results instead of new arrays. Runs without the GIL for large
clouds.)";

}  // namespace

// The registrations share the name rasterise and so become overloads: pybind11 tries them in order
// until one accepts the type of the camera argument. The long docstring belongs to the first. The
// defaults are repeated in the macro and must be kept equal by hand, or they would depend on the
// camera type.
void bindRaster(py::module_& module) {
    module.def("rasterise", &rasteriseArrays<Camera>, py::arg("camera"), py::arg("points"),
               py::kw_only(), py::arg("threads") = 1, py::arg("relative_tolerance") = 0.0,
               py::arg("depth") = "z", py::arg("visibility") = true, py::arg("out") = py::none(),
               rasteriseDoc);
#define ORBITVIEW_BIND_RASTERISE(Lens, LensCameraType)                           \
    module.def("rasterise", &rasteriseArrays<LensCameraType>, py::arg("camera"), \
               py::arg("points"), py::kw_only(), py::arg("threads") = 1,         \
               py::arg("relative_tolerance") = 0.0, py::arg("depth") = "z",      \
               py::arg("visibility") = true, py::arg("out") = py::none());
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_BIND_RASTERISE)
#undef ORBITVIEW_BIND_RASTERISE
    module.def("sample_colours", &sample, py::arg("image"), py::arg("xy"),
               py::arg("visible") = py::none(), py::arg("mode") = "bilinear",
               R"(An image's values at image points: image (H, W) or (H, W, C), uint8 or
float (converted to float32), xy (N, 2) in the camera's image coordinates ->
(N,) or (N, C) float32.

mode 'nearest' takes the pixel (floor(x), floor(y)) that rasterise draws the
point into; 'bilinear' blends the four pixel centres around (x, y), centres at
integer + 0.5, repeating the edge pixels outward within half a pixel of the
border. Points outside 0 <= x < W, 0 <= y < H, NaN ones, and those whose
visible flag is False get NaN.)");
}

}  // namespace orbitview::python
