/*
 * Builds cameras and derives the matrix that takes world points to homogeneous image coordinates.
 * Each constructor sets the vectors first and calls recompute() last, because the matrix is worked
 * out from them. Image size does not enter the matrix, so the look-at constructor can leave it at
 * -1.
 */
#include <orbitview/camera/Camera.h>

namespace orbitview {

Camera::Camera(const Vec3& eye, const Vec3& lookAt, Vec3 up)
    : eye(eye), origin(lookAt), v(up), width(-1), height(-1), perspective(true) {
    w = (this->eye - origin).normalized();
    // v still holds the caller's up here, which must not be parallel to w. With w = (0, 0, 1) and
    // up = (0, 1, 0), u becomes (1, 0, 0).
    u = v.cross(w).normalized();
    v = w.cross(u).normalized();
    recompute();
}

Camera::Camera(const Vec3& eye, const Vec3& origin, const Vec3& u, const Vec3& v,
               std::int32_t width, std::int32_t height)
    : eye(eye), origin(origin), u(u), v(v), width(width), height(height), perspective(true) {
    w = this->u.cross(this->v).normalized();
    recompute();
}

Camera::Camera(const Vec3& origin, const Vec3& u, const Vec3& v, const Vec3& w, std::int32_t width,
               std::int32_t height, ParallelProjectionTag)
    : eye(origin),
      origin(origin),
      u(u),
      v(v),
      w(w),
      width(width),
      height(height),
      perspective(false) {
    recompute();
}

namespace {

void writeRow(Matrix4& m, int row, const Vec3& xyz, double last) {
    m.at(row, 0) = xyz.x;
    m.at(row, 1) = xyz.y;
    m.at(row, 2) = xyz.z;
    m.at(row, 3) = last;
}

}  // namespace

void Camera::recompute() {
    // The dual vectors recover x and y from Q - origin = x*u + y*v + z*w.
    Vec3 uDual = v.cross(w);
    uDual *= 1.0 / u.dot(uDual);
    Vec3 vDual = u.cross(w);
    vDual *= 1.0 / v.dot(vDual);

    if (perspective) {
        const double ou = uDual.dot(origin - eye);
        const double ov = vDual.dot(origin - eye);
        const double ow = w.dot(origin - eye);
        // The line from eye through P meets the image plane at eye + t * (P - eye), with t = ow /
        // w.dot(P - eye). Applying uDual and multiplying by wh = -w.dot(P - eye) leaves a row
        // linear in P.
        const Vec3 xRow = w * ou - uDual * ow;
        const Vec3 yRow = w * ov - vDual * ow;
        writeRow(worldToImage, 0, xRow, -xRow.dot(eye));
        writeRow(worldToImage, 1, yRow, -yRow.dot(eye));
        // Constant zh is the eye's distance to the image plane, so zh / wh is 1 on that plane.
        writeRow(worldToImage, 2, Vec3(0.0, 0.0, 0.0), -ow);
        writeRow(worldToImage, 3, Vec3(-w.x, -w.y, -w.z), w.dot(eye));
    } else {
        Vec3 wDual = u.cross(v);
        wDual *= 1.0 / w.dot(wDual);
        writeRow(worldToImage, 0, uDual, -uDual.dot(origin));
        writeRow(worldToImage, 1, vDual, -vDual.dot(origin));
        writeRow(worldToImage, 2, wDual, -wDual.dot(origin));
        writeRow(worldToImage, 3, Vec3(0.0, 0.0, 0.0), 1.0);
    }
}

}  // namespace orbitview
