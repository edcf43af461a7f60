#include <orbitview/camera/detail/CameraFromProjection.h>

namespace orbitview {

namespace {

Vec3 linearPart(const std::array<double, 4>& row) { return Vec3(row[0], row[1], row[2]); }

// -inverse * (the last column).
Vec3 rootOf(const InverseColumns& inverse, const ProjectionRows& rows) {
    return ((inverse.c0 * rows[0][3] + inverse.c1 * rows[1][3]) + inverse.c2 * rows[2][3]) * -1.0;
}

}  // namespace

InverseColumns inverseColumns(const Vec3& row0, const Vec3& row1, const Vec3& row2) {
    const double reciprocal = 1.0 / row0.dot(row1.cross(row2));
    return {row1.cross(row2) * reciprocal, row2.cross(row0) * reciprocal,
            row0.cross(row1) * reciprocal};
}

InverseColumns inverseColumns(const ProjectionRows& rows) {
    return inverseColumns(linearPart(rows[0]), linearPart(rows[1]), linearPart(rows[2]));
}

Vec3 rootOf(const ProjectionRows& rows) { return rootOf(inverseColumns(rows), rows); }

Camera centralCameraFromInverse(const Vec3& eye, const InverseColumns& inverse, const Vec3& forward,
                                std::int32_t width, std::int32_t height) {
    // The columns of the inverse step one unit in xh, yh and wh; eye + c2 has wh = 1, xh = yh = 0.
    Camera camera(eye, eye + inverse.c2, inverse.c0, inverse.c1, width, height);
    // The constructor takes w from u x v, which points away from the eye when the image is
    // mirrored (y down); the viewing direction is where wh grows, whatever the orientation.
    camera.w = forward.normalized() * -1.0;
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
