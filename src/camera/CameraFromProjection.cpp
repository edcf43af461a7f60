#include <orbitview/camera/CameraFromProjection.h>

namespace orbitview {

namespace {

Vec3 linearPart(const std::array<double, 4>& row) { return Vec3(row[0], row[1], row[2]); }

// The columns of the inverse of the 3x3 matrix with rows m0, m1, m2.
struct InverseColumns {
    Vec3 c0, c1, c2;
};

InverseColumns inverseColumns(const Vec3& m0, const Vec3& m1, const Vec3& m2) {
    const double reciprocal = 1.0 / m0.dot(m1.cross(m2));
    return {m1.cross(m2) * reciprocal, m2.cross(m0) * reciprocal, m0.cross(m1) * reciprocal};
}

InverseColumns inverseColumns(const ProjectionRows& rows) {
    return inverseColumns(linearPart(rows[0]), linearPart(rows[1]), linearPart(rows[2]));
}

// -inverse * (the last column).
Vec3 rootOf(const InverseColumns& inverse, const ProjectionRows& rows) {
    return ((inverse.c0 * rows[0][3] + inverse.c1 * rows[1][3]) + inverse.c2 * rows[2][3]) * -1.0;
}

}  // namespace

Vec3 rootOf(const ProjectionRows& rows) { return rootOf(inverseColumns(rows), rows); }

Camera centralCameraFromProjection(const ProjectionRows& rows, const Vec3& eye, std::int32_t width,
                                   std::int32_t height) {
    const InverseColumns inverse = inverseColumns(rows);
    // The columns of the inverse step one unit in xh, yh and wh; eye + c2 has wh = 1, xh = yh = 0.
    Camera camera(eye, eye + inverse.c2, inverse.c0, inverse.c1, width, height);
    // The constructor takes w from u x v, which points away from the eye when the image is
    // mirrored (y down); the viewing direction is where wh grows, whatever the orientation.
    camera.w = linearPart(rows[2]).normalized() * -1.0;
    camera.recompute();
    return camera;
}

Camera parallelCameraFromProjection(const ProjectionRows& rows, std::int32_t width,
                                    std::int32_t height) {
    const InverseColumns inverse = inverseColumns(rows);
    const Vec3 origin = rootOf(inverse, rows);
    return Camera(origin, inverse.c0, inverse.c1, inverse.c2.normalized() * -1.0, width, height,
                  parallelProjection);
}

}  // namespace orbitview
