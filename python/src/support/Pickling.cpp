/*
 * Gives the module's value types pickling and copying through overloaded pairs: stateOf writes a
 * value's fields with a StateWriter, and fromState, chosen by a std::type_identity tag, reads them
 * back through a StateReader. bindPickling instantiates defineValueCopies for a type, which ties
 * its pair to Python's __setstate__ and __reduce_ex__. Nothing in the bytes names a field, so both
 * sides of a pair must agree on order, width and total size.
 */
#include "support/Pickling.h"

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/camera/lens/Lenses.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>

#ifdef ORBITVIEW_PYTHON_FORMATS
#include "formats/ModelState.h"
#endif
#include "support/PickledState.h"
#include "support/Vec3Caster.h"

namespace orbitview::python {

namespace {

constexpr std::size_t doubles(std::size_t count) { return 8 * count; }

// The field list must match writeCoefficients entry for entry: two swapped names would still pass
// the length check and load wrong values.
DistortionCoefficients readCoefficients(StateReader& in) {
    DistortionCoefficients k;
    for (double* field : {&k.k1, &k.k2, &k.p1, &k.p2, &k.k3, &k.k4, &k.k5, &k.k6, &k.s1, &k.s2,
                          &k.s3, &k.s4, &k.tauX, &k.tauY}) {
        *field = in.number();
    }
    return k;
}

void writeCoefficients(StateWriter& out, const DistortionCoefficients& k) {
    for (double field :
         {k.k1, k.k2, k.p1, k.p2, k.k3, k.k4, k.k5, k.k6, k.s1, k.s2, k.s3, k.s4, k.tauX, k.tauY}) {
        out.put(field);
    }
}

// 14 coefficients take 112 bytes; the count has to follow the field lists of readCoefficients and
// writeCoefficients.
constexpr std::size_t distortionSize = doubles(14);
// Five intrinsics, nine rotation entries and three of translation: 17 doubles, 136 bytes.
constexpr std::size_t pinholeSize = doubles(5 + 9 + 3);

void writePinhole(StateWriter& out, const Pinhole& p) {
    const PinholeIntrinsics& k = p.intrinsics;
    out.put(k.fx);
    out.put(k.fy);
    out.put(k.cx);
    out.put(k.cy);
    out.put(k.skew);
    for (double r : p.rotation) out.put(r);
    out.put(p.translation);
}

// Mirrors writePinhole: fx, fy, cx, cy, skew, then the rotation, then the translation.
Pinhole readPinhole(StateReader& in) {
    Pinhole p{};
    PinholeIntrinsics& k = p.intrinsics;
    for (double* field : {&k.fx, &k.fy, &k.cx, &k.cy, &k.skew}) *field = in.number();
    for (double& r : p.rotation) r = in.number();
    p.translation = in.vec3();
    return p;
}

py::tuple stateOf(const Vec3& v) { return StateWriter().state(v); }

// The type_identity parameter carries no data; it selects the overload, since functions cannot
// differ by return type alone.
Vec3 fromState(std::type_identity<Vec3>, const py::object& state) {
    // Before states had a version, a Vec3 was pickled as its three floats.
    if (py::isinstance<py::tuple>(state) && py::len(state) == 3) {
        // A versioned state has two elements, so a tuple of three cannot be mistaken for one.
        return Vec3(state[py::int_(0)].cast<double>(), state[py::int_(1)].cast<double>(),
                    state[py::int_(2)].cast<double>());
    }
    StateReader in(state, "Vec3", doubles(3));
    return in.vec3();
}

py::tuple stateOf(const Plane& p) { return StateWriter().state(p.normal, p.d); }

Plane fromState(std::type_identity<Plane>, const py::object& state) {
    StateReader in(state, "Plane", doubles(4));
    const Vec3 normal = in.vec3();
    return Plane{normal, in.number()};
}

py::tuple stateOf(const Ray& r) { return StateWriter().state(r.origin, r.direction); }

Ray fromState(std::type_identity<Ray>, const py::object& state) {
    StateReader in(state, "Ray", doubles(6));
    const Vec3 origin = in.vec3();
    return Ray{origin, in.vec3()};
}

py::tuple stateOf(const ImagePoint& p) { return StateWriter().state(p.x, p.y, p.depth, p.zOverW); }

ImagePoint fromState(std::type_identity<ImagePoint>, const py::object& state) {
    StateReader in(state, "ImagePoint", doubles(4));
    ImagePoint p{};
    for (double* field : {&p.x, &p.y, &p.depth, &p.zOverW}) *field = in.number();
    return p;
}

py::tuple stateOf(const OrbitFrame& f) {
    return StateWriter().state(f.axes[0], f.axes[1], f.axes[2]);
}

OrbitFrame fromState(std::type_identity<OrbitFrame>, const py::object& state) {
    StateReader in(state, "OrbitFrame", doubles(9));
    OrbitFrame f;
    for (Vec3& axis : f.axes) axis = in.vec3();
    return f;
}

// Every field as it is, the matrix too: a camera may have been adjusted in ways
// that recompute() alone would not repeat bit for bit.
py::tuple stateOf(const Camera& c) {
    StateWriter out;
    // state() appends its arguments to what put() has already written, so the matrix comes first
    // in the bytes and fromState reads it first.
    for (double m : c.worldToImage.elements) out.put(m);
    return out.state(c.eye, c.origin, c.u, c.v, c.w, c.width, c.height, c.perspective);
}

Camera fromState(std::type_identity<Camera>, const py::object& state) {
    // 16 matrix entries and five Vec3 make 31 doubles, 248 bytes; two 4-byte counts and a 1-byte
    // flag bring the state to 257.
    StateReader in(state, "Camera", doubles(16 + 15) + 4 + 4 + 1);
    // The view given here only satisfies the constructor: the fields that the state holds are
    // overwritten below, the matrix with its stored bits.
    Camera c(Vec3(0, 0, 1), Vec3(0, 0, 0), Vec3(0, 1, 0));
    for (double& m : c.worldToImage.elements) m = in.number();
    for (Vec3* field : {&c.eye, &c.origin, &c.u, &c.v, &c.w}) *field = in.vec3();
    c.width = in.count();
    c.height = in.count();
    c.perspective = in.flag();
    return c;
}

// The coefficients alone: the constructor derives the rest from them.
py::tuple stateOf(const Distortion& d) {
    StateWriter out;
    writeCoefficients(out, d.coefficients());
    return out.state();
}

Distortion fromState(std::type_identity<Distortion>, const py::object& state) {
    StateReader in(state, "Distortion", distortionSize);
    return Distortion(readCoefficients(in));
}

// What the constructor takes: the pinhole, the coefficients and the image size.
py::tuple stateOf(const DistortedPinhole& c) {
    StateWriter out;
    writePinhole(out, c.pinhole());
    writeCoefficients(out, c.distortion().coefficients());
    const Camera& camera = c.undistortedCamera();
    return out.state(camera.width, camera.height);
}

DistortedPinhole fromState(std::type_identity<DistortedPinhole>, const py::object& state) {
    StateReader in(state, "DistortedPinhole", pinholeSize + distortionSize + 4 + 4);
    const Pinhole pinhole = readPinhole(in);
    const Distortion distortion(readCoefficients(in));
    // Read into a local first: the order in which function arguments are evaluated is unspecified,
    // so two in.count() calls in one argument list could swap width and height.
    const std::int32_t width = in.count();
    return DistortedPinhole(pinhole, distortion, width, in.count());
}

py::tuple stateOf(const Fisheye& f) {
    StateWriter out;
    // The values have to come in the order k1 to k4, which is how readFisheyeCoefficients fills
    // them.
    for (double k : f.toOpenCV()) out.put(k);
    return out.state();
}

FisheyeCoefficients readFisheyeCoefficients(StateReader& in) {
    FisheyeCoefficients k;
    for (double* field : {&k.k1, &k.k2, &k.k3, &k.k4}) *field = in.number();
    return k;
}

Fisheye fromState(std::type_identity<Fisheye>, const py::object& state) {
    StateReader in(state, "Fisheye", doubles(4));
    return Fisheye(readFisheyeCoefficients(in));
}

py::tuple stateOf(const FisheyeCamera& c) {
    StateWriter out;
    writePinhole(out, c.pinhole());
    for (double k : c.lens().toOpenCV()) out.put(k);
    return out.state(c.width(), c.height());
}

FisheyeCamera fromState(std::type_identity<FisheyeCamera>, const py::object& state) {
    StateReader in(state, "FisheyeCamera", pinholeSize + doubles(4) + 4 + 4);
    const Pinhole pinhole = readPinhole(in);
    const Fisheye lens(readFisheyeCoefficients(in));
    const std::int32_t width = in.count();
    return FisheyeCamera(pinhole, lens, width, in.count());
}

// Any other lens of the list: its parameters; its camera: the pinhole, the parameters and the
// image size.
template <class Lens>
concept ParameterisedLens = requires(const Lens& lens) {
    lens.parameters();
};

// Where a non-template stateOf, such as the one for Fisheye, matches equally well, overload
// resolution prefers it to this template.
template <ParameterisedLens Lens>
py::tuple stateOf(const Lens& lens) {
    StateWriter out;
    for (double p : lens.parameters()) out.put(p);
    return out.state();
}

template <ParameterisedLens Lens>
Lens readLens(StateReader& in) {
    // The length comes from parameterNames, as does the size that fromState expects, so a lens
    // that gains a parameter refuses its older states by their length instead of misreading them.
    std::array<double, Lens::parameterNames.size()> parameters{};
    for (double& p : parameters) p = in.number();
    return Lens(parameters);
}

template <ParameterisedLens Lens>
Lens fromState(std::type_identity<Lens>, const py::object& state) {
    // The name for error messages is taken from the bound Python class, and is kept in a local
    // because c_str() points into it while the reader's constructor runs.
    const std::string name = py::str(py::type::of<Lens>().attr("__name__"));
    StateReader in(state, name.c_str(), doubles(Lens::parameterNames.size()));
    return readLens<Lens>(in);
}

template <ParameterisedLens Lens>
py::tuple stateOf(const LensCamera<Lens>& c) {
    StateWriter out;
    writePinhole(out, c.pinhole());
    for (double p : c.lens().parameters()) out.put(p);
    return out.state(c.width(), c.height());
}

template <ParameterisedLens Lens>
LensCamera<Lens> fromState(std::type_identity<LensCamera<Lens>>, const py::object& state) {
    const std::string name = py::str(py::type::of<LensCamera<Lens>>().attr("__name__"));
    // For a lens of four parameters this is 136 + 32 + 8 = 176 bytes.
    StateReader in(state, name.c_str(), pinholeSize + doubles(Lens::parameterNames.size()) + 4 + 4);
    const Pinhole pinhole = readPinhole(in);
    const Lens lens = readLens<Lens>(in);
    const std::int32_t width = in.count();
    return LensCamera<Lens>(pinhole, lens, width, in.count());
}

#ifdef ORBITVIEW_PYTHON_FORMATS
py::tuple stateOf(const ColmapModel& model) { return modelState(model); }

ColmapModel fromState(std::type_identity<ColmapModel>, const py::object& state) {
    return modelFromState(state);
}
#endif

// The class that pybind11 made of Value, to add methods to.
template <class Value>
py::class_<Value> boundClass() {
    // Borrows the class object that is already registered; constructing a new py::class_ for Value
    // would register the type a second time, which pybind11 refuses.
    return py::reinterpret_borrow<py::class_<Value>>(py::type::of<Value>());
}

// What pickle stores: remake the object with cls.__new__(cls), then
// __setstate__(state). pybind11's own answer to protocols 0 and 1 ends the
// interpreter when the object is read back; this one holds for every protocol.
template <class Value>
py::tuple reduction(const Value& value, int) {
    // Imported once, and released so that its reference is never dropped: a static py::object
    // would be destroyed at process exit, when the interpreter may already be gone.
    static const py::handle makeNew =
        py::object(py::module_::import("copyreg").attr("__newobj__")).release();
    return py::make_tuple(makeNew, py::make_tuple(py::type::of<Value>()), stateOf(value));
}

// The copies use Value's C++ copy constructor and do not pass through the pickled bytes; the memo
// of __deepcopy__ goes unused.
template <class Value>
void defineValueCopies() {
    // py::pickle supplies __getstate__ and __setstate__, while __reduce_ex__ takes over how the
    // object is remade. Both sides call stateOf, so what __reduce_ex__ stores is what __setstate__
    // can read.
    boundClass<Value>()
        .def(py::pickle(
            [](const Value& value) -> py::object { return stateOf(value); },
            [](const py::object& state) { return fromState(std::type_identity<Value>{}, state); }))
        .def("__reduce_ex__", &reduction<Value>, py::arg("protocol"))
        .def("__copy__", [](const Value& value) { return value; })
        .def(
            "__deepcopy__", [](const Value& value, const py::object&) { return value; },
            py::arg("memo"));
}

}  // namespace

// py::type::of throws for a type that is not registered yet, which is why the classes have to be
// bound before this runs.
void bindPickling(py::module_&) {
    defineValueCopies<Vec3>();
    defineValueCopies<Plane>();
    defineValueCopies<Ray>();
    defineValueCopies<ImagePoint>();
    defineValueCopies<OrbitFrame>();
    defineValueCopies<Camera>();
// The list macro applies this to a lens and its camera type together, so a lens added to the list
// is picked up here; the build fails if no stateOf and fromState match it.
#define ORBITVIEW_LENS_COPIES(Lens, LensCameraType) \
    defineValueCopies<Lens>();                      \
    defineValueCopies<LensCameraType>();
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_COPIES)
#undef ORBITVIEW_LENS_COPIES
#ifdef ORBITVIEW_PYTHON_FORMATS
    defineValueCopies<ColmapModel>();
#endif
}

}  // namespace orbitview::python
