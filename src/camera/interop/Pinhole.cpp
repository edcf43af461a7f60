#include <orbitview/camera/PixelConvention.h>
#include <orbitview/camera/detail/CameraFromProjection.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <limits>

namespace orbitview {

namespace {

std::array<double, 4> matrixRow(const Matrix4& m, int row) {
    return {m.at(row, 0), m.at(row, 1), m.at(row, 2), m.at(row, 3)};
}

// row - halfPixel * wRow: from image coordinates to OpenCV's pixel coordinates.
std::array<double, 4> shiftedHalfPixel(const std::array<double, 4>& row,
                                       const std::array<double, 4>& wRow) {
    std::array<double, 4> shifted;
    for (int col = 0; col < 4; ++col) shifted[col] = row[col] - halfPixel * wRow[col];
    return shifted;
}

}  // namespace

Matrix3 intrinsicsToMatrix(const PinholeIntrinsics& k) {
    return {k.fx, k.skew, k.cx, 0.0, k.fy, k.cy, 0.0, 0.0, 1.0};
}

PinholeIntrinsics intrinsicsFromMatrix(const Matrix3& k) {
    return {k.at(0, 0), k.at(1, 1), k.at(0, 2), k.at(1, 2), k.at(0, 1)};
}

Camera cameraFromPinhole(const Pinhole& pinhole, std::int32_t width, std::int32_t height) {
    const PinholeIntrinsics& k = pinhole.intrinsics;
    const Vec3 r0 = pinhole.rotation.row(0);
    const Vec3 r1 = pinhole.rotation.row(1);
    const Vec3 r2 = pinhole.rotation.row(2);
    const Vec3& t = pinhole.translation;
    // (K' R)^-1 = R^-1 K'^-1, K' being K with the half pixel added to cx and cy; the columns of
    // R^-1 are the world steps of one unit along the camera's x, y and z axes.
    const InverseColumns axes = inverseColumns(r0, r1, r2);
    const Vec3 eye = ((axes.c0 * t.x + axes.c1 * t.y) + axes.c2 * t.z) * -1.0;
    const double cx = k.cx + halfPixel;
    const double cy = k.cy + halfPixel;
    // Image point (0, 0) has camera coordinates (a, b, 1); a pixel in y also steps a by aPerY.
    const double b = -cy / k.fy;
    const double a = -(cx + k.skew * b) / k.fx;
    const double aPerY = -(k.skew / k.fy) / k.fx;
    const InverseColumns inverse = {axes.c0 * (1.0 / k.fx),
                                    axes.c0 * aPerY + axes.c1 * (1.0 / k.fy),
                                    (axes.c0 * a + axes.c1 * b) + axes.c2};
    return centralCameraFromInverse(eye, inverse, r2, width, height);
}

Pinhole toPinhole(const Camera& camera) {
    if (!camera.perspective) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {{nan, nan, nan, nan, nan},
                {nan, nan, nan, nan, nan, nan, nan, nan, nan},
                Vec3(nan, nan, nan)};
    }
    // OpenCV's P = K * [R | t], up to scale, from rows 0, 1 and 3 of worldToImage.
    const std::array<double, 4> wRow = matrixRow(camera.worldToImage, 3);
    const std::array<double, 4> xRow = shiftedHalfPixel(matrixRow(camera.worldToImage, 0), wRow);
    const std::array<double, 4> yRow = shiftedHalfPixel(matrixRow(camera.worldToImage, 1), wRow);

    // RQ decomposition by Gram-Schmidt from the last row up; the last row of K is (0, 0, 1).
    const double scale = 1.0 / Vec3(wRow[0], wRow[1], wRow[2]).length();
    const Vec3 r2 = Vec3(wRow[0], wRow[1], wRow[2]) * scale;
    const Vec3 m1 = Vec3(yRow[0], yRow[1], yRow[2]) * scale;
    const Vec3 m0 = Vec3(xRow[0], xRow[1], xRow[2]) * scale;

    const double cy = m1.dot(r2);
    const Vec3 fyR1 = m1 - r2 * cy;
    double fy = fyR1.length();
    Vec3 r1 = fyR1 * (1.0 / fy);

    const double cx = m0.dot(r2);
    const Vec3 m0Rest = m0 - r2 * cx;
    double skew = m0Rest.dot(r1);
    const Vec3 fxR0 = m0Rest - r1 * skew;
    const double fx = fxR0.length();
    const Vec3 r0 = fxR0 * (1.0 / fx);

    // A mirrored image cannot have fx, fy > 0 and a proper rotation: negate the y axis.
    if (r0.cross(r1).dot(r2) < 0.0) {
        r1 = r1 * -1.0;
        fy = -fy;
        skew = -skew;
    }

    // t = -R eye, free of the cancellation that the image offset brings into the last column.
    const Vec3& eye = camera.eye;
    return {{fx, fy, cx, cy, skew},
            {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z},
            Vec3(-r0.dot(eye), -r1.dot(eye), -r2.dot(eye))};
}

}  // namespace orbitview
