/*
 * Exposes the geometry value types to Python. bindGeometry registers them in turn, Vec3 first,
 * because planes, rays and orbit frames take and return vectors. Vector arithmetic goes to the C++
 * operators and members, while the lambdas and helpers here supply what Python expects of a value:
 * construction, unpacking through __iter__, indexing, conversion to NumPy and repr. The repr code
 * shares vec3Text and number, so doubles print alike in every type.
 */
#include <orbitview/camera/ImagePoint.h>
#include <orbitview/camera/Ray.h>
#include <orbitview/geometry/OrbitFrame.h>
#include <orbitview/geometry/Plane.h>
#include <orbitview/geometry/Vec3.h>
#include <pybind11/operators.h>

#include <stdexcept>

#include "Bindings.h"
#include "support/Arrays.h"

namespace orbitview::python {

namespace {

// repr() of a float: the shortest text that reads back as the same bits.
std::string number(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// Used by the reprs of Plane, Ray and OrbitFrame as well as by Vec3 itself, so a change of format
// shows up in all four. The text has the form of a constructor call, for example Vec3(1.0, 0.5,
// -2.0).
std::string vec3Text(const Vec3& v) {
    return "Vec3(" + number(v.x) + ", " + number(v.y) + ", " + number(v.z) + ")";
}

// Serves __getitem__ with Python's rule for negative indices: -1 becomes 2 and gives z, -3 becomes
// 0 and gives x.
double component(const Vec3& v, py::ssize_t index) {
    if (index < 0) index += 3;
    // The test comes after the shift, so it catches both ends: 3 stays 3 and is refused, -4
    // becomes -1 and is refused. It has to be an IndexError, the exception by which Python's
    // sequence protocol recognises the end.
    if (index < 0 || index > 2) throw py::index_error("Vec3 index out of range: 0, 1 or 2");
    return index == 0 ? v.x : index == 1 ? v.y : v.z;
}

// Backs np.asarray(v). The values are copied into a new array, so writing to the result does not
// change the Vec3.
py::array vec3Array(const Vec3& v, py::object dtype) {
    DoubleArray array = newArray({3});
    double* data = array.mutable_data();
    data[0] = v.x;
    data[1] = v.y;
    data[2] = v.z;
    // NumPy passes a dtype when the caller asks for one; without it the float64 array goes out as
    // it is. Otherwise astype converts, so np.asarray(v, dtype=np.float32) rounds each component
    // to single precision.
    if (dtype.is_none()) return array;
    return array.attr("astype")(dtype);
}

// The one-argument constructor just copies a Vec3, so turning a tuple or an array into one is the
// work of the argument conversion that runs before the lambda. __iter__ walks a tuple made at the
// time of the call, hence changing v.x during a loop over v does not affect that loop.
void bindVec3(py::module_& module) {
    py::class_<Vec3>(module, "Vec3", R"(A point or a direction: three doubles x, y, z.

Every operation rounds each product and sum to double on its own and sums
x, y, z from the left, so results are the same bits on every machine. Wherever
a Vec3 is expected, any sequence or array of three numbers is accepted, and
np.asarray(v), tuple(v) and x, y, z = v turn a Vec3 back into numbers.)")
        .def(py::init<double, double, double>(), py::arg("x"), py::arg("y"), py::arg("z"))
        .def(py::init([](const Vec3& v) { return v; }), py::arg("xyz"),
             "From any sequence or array of three numbers.")
        .def_readwrite("x", &Vec3::x)
        .def_readwrite("y", &Vec3::y)
        .def_readwrite("z", &Vec3::z)
        .def(py::self + py::self)
        .def(py::self - py::self)
        .def(py::self * double())
        .def(double() * py::self)
        .def(
            "__truediv__", [](const Vec3& v, double s) { return v / s; },
            "Multiplies by the reciprocal of s, rounded once.", py::is_operator())
        .def("dot", &Vec3::dot, py::arg("other"))
        .def("cross", &Vec3::cross, py::arg("other"), "Right-handed: x cross y is z.")
        .def("length", &Vec3::length)
        .def("squared_length", &Vec3::squaredLength)
        .def("distance", &Vec3::distance, py::arg("other"))
        .def("squared_distance", &Vec3::squaredDistance, py::arg("other"))
        .def("normalized", &Vec3::normalized, "The zero vector gives NaNs; nothing is raised.")
        .def("__len__", [](const Vec3&) { return 3; })
        .def("__getitem__", &component, py::arg("index"))
        .def("__iter__", [](const Vec3& v) { return py::iter(py::make_tuple(v.x, v.y, v.z)); })
        .def("__array__", &vec3Array, py::arg("dtype") = py::none(), "A new array of shape (3,).")
        .def(
            "__eq__",
            [](const Vec3& v, py::object other) {
                // An object of another type compares unequal instead of raising. isinstance does
                // no conversion, so Vec3(1, 2, 3) == (1, 2, 3) is False although a tuple is
                // accepted as an argument elsewhere.
                if (!py::isinstance<Vec3>(other)) return false;
                const Vec3& o = other.cast<const Vec3&>();
                // Plain comparison of doubles, without a tolerance: 0.0 equals -0.0, and a vector
                // holding a NaN is not equal even to itself.
                return v.x == o.x && v.y == o.y && v.z == o.z;
            },
            py::is_operator())
        .def("__repr__", &vec3Text);
}

// The normal property refers into the plane, as pybind11 does for def_readwrite members of class
// type, so plane.normal.x = 2 changes the plane itself. Unpacking is different: the tuple made in
// __iter__ holds a copy of the normal.
void bindPlane(py::module_& module) {
    py::class_<Plane>(module, "Plane", R"(The points P where normal.dot(P) + d == 0.

Its inner side, where the value is not negative, is the side normal points to.
The normal is not rescaled. Unpacks as normal, d = plane.)")
        .def(py::init([](const Vec3& normal, double d) {
                 // Aggregate initialisation goes by position, so the order of the fields in Plane
                 // matters here. The normal is stored unscaled, and value() therefore gives a
                 // distance only for a unit normal: with normal (0, 0, 2) and d = -4, the point
                 // (0, 0, 5) gives 6 but lies 3 from the plane.
                 return Plane{normal, d};
             }),
             py::arg("normal"), py::arg("d"))
        .def_readwrite("normal", &Plane::normal)
        .def_readwrite("d", &Plane::d)
        .def(
            "value", [](const Plane& p, const Vec3& point) { return p.normal.dot(point) + p.d; },
            py::arg("point"), "normal.dot(point) + d")
        .def("__iter__", [](const Plane& p) { return py::iter(py::make_tuple(p.normal, p.d)); })
        .def("__repr__", [](const Plane& p) {
            return "Plane(normal=" + vec3Text(p.normal) + ", d=" + number(p.d) + ")";
        });
}

// Like Plane.normal, origin and direction refer into the ray, so setting ray.origin.x moves the
// ray, while the pair from unpacking is independent of it.
void bindRay(py::module_& module) {
    py::class_<Ray>(module, "Ray", R"(The points origin + t * direction for t >= 0.

direction is not normalised. Unpacks as origin, direction = ray.)")
        .def(py::init([](const Vec3& origin, const Vec3& direction) {
                 return Ray{origin, direction};
             }),
             py::arg("origin"), py::arg("direction"))
        .def_readwrite("origin", &Ray::origin)
        .def_readwrite("direction", &Ray::direction)
        .def("__iter__",
             [](const Ray& r) { return py::iter(py::make_tuple(r.origin, r.direction)); })
        .def("__repr__", [](const Ray& r) {
            return "Ray(origin=" + vec3Text(r.origin) + ", direction=" + vec3Text(r.direction) +
                   ")";
        });
}

// Has no constructor and only read-only fields: Python receives these objects as results and
// cannot build or alter one through this class.
void bindImagePoint(py::module_& module) {
    py::class_<ImagePoint>(module, "ImagePoint", R"(Where one world point lands in an image.

x and y are image coordinates in pixels; depth is the distance in front of the
eye along the viewing axis (1 under parallel projection); z_over_w is 1 on the
image plane. A point with depth <= 0 is not in view: its x and y are what the
division gives (the mirror image behind the eye, infinities or NaN on the
eye's plane). Unpacks as x, y, depth, z_over_w = point.)")
        .def_readonly("x", &ImagePoint::x)
        .def_readonly("y", &ImagePoint::y)
        .def_readonly("depth", &ImagePoint::depth)
        .def_readonly("z_over_w", &ImagePoint::zOverW)
        .def("__iter__",
             [](const ImagePoint& p) {
                 // The order here is what callers unpack by position, so a new field can neither
                 // be inserted nor appended without breaking x, y, depth, z_over_w = point.
                 return py::iter(py::make_tuple(p.x, p.y, p.depth, p.zOverW));
             })
        .def("__repr__", [](const ImagePoint& p) {
            return "ImagePoint(x=" + number(p.x) + ", y=" + number(p.y) +
                   ", depth=" + number(p.depth) + ", z_over_w=" + number(p.zOverW) + ")";
        });
}

// The getters return copies, because a lambda without a declared return type returns by value. So
// frame.right.x = 1 changes a temporary and leaves the frame alone; assign a whole vector instead.
// The setters store the vector as given and do not restore orthonormality, which is left to
// orthogonalize() and normalize().
void bindOrbitFrame(py::module_& module) {
    py::class_<OrbitFrame>(module, "OrbitFrame", R"(The right, up and back axes of an orbiting eye.

Starts as the identity; rotate() keeps the axes orthonormal and right-handed.)")
        .def(py::init<>())
        .def_property(
            "right", [](const OrbitFrame& f) { return f.right(); },
            [](OrbitFrame& f, const Vec3& v) { f.right() = v; })
        .def_property(
            "up", [](const OrbitFrame& f) { return f.up(); },
            [](OrbitFrame& f, const Vec3& v) { f.up() = v; })
        .def_property(
            "back", [](const OrbitFrame& f) { return f.back(); },
            [](OrbitFrame& f, const Vec3& v) { f.back() = v; })
        .def("rotate", &OrbitFrame::rotate, py::arg("a"), py::arg("b"),
             "Tilts right toward back by a and up toward back by b, then rebuilds the frame.")
        .def("orthogonalize", &OrbitFrame::orthogonalize)
        .def("normalize", &OrbitFrame::normalize)
        .def("__repr__", [](const OrbitFrame& f) {
            return "OrbitFrame(right=" + vec3Text(f.right()) + ", up=" + vec3Text(f.up()) +
                   ", back=" + vec3Text(f.back()) + ")";
        });
}

}  // namespace

// pybind11 writes the type names into a signature when a method is bound, so Vec3 must be
// registered first for the later docstrings to show its Python name.
void bindGeometry(py::module_& module) {
    bindVec3(module);
    bindPlane(module);
    bindRay(module);
    bindImagePoint(module);
    bindOrbitFrame(module);
}

}  // namespace orbitview::python
