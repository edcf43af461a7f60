#include <orbitview/camera/detail/CameraFromProjection.h>
#include <orbitview/camera/interop/GLCamera.h>

namespace orbitview {

namespace {

// Row r of projection * modelView, both column-major; the sum runs over k from 0 to 3.
std::array<double, 4> productRow(const double projection[16], const double modelView[16], int r) {
    std::array<double, 4> row;
    for (int col = 0; col < 4; ++col) {
        row[col] =
            ((projection[r] * modelView[4 * col] + projection[4 + r] * modelView[4 * col + 1]) +
             projection[8 + r] * modelView[4 * col + 2]) +
            projection[12 + r] * modelView[4 * col + 3];
    }
    return row;
}

// (clip + clipW) * size / 2: window coordinate times clip w, for a viewport at 0.
std::array<double, 4> windowRow(const std::array<double, 4>& clip,
                                const std::array<double, 4>& clipW, std::int32_t size) {
    const double half = 0.5 * static_cast<double>(size);
    std::array<double, 4> row;
    for (int col = 0; col < 4; ++col) row[col] = (clip[col] + clipW[col]) * half;
    return row;
}

std::array<double, 4> scaled(const std::array<double, 4>& row, double factor) {
    return {factor * row[0], factor * row[1], factor * row[2], factor * row[3]};
}

}  // namespace

Camera cameraFromGL(const double projection[16], const double modelView[16], std::int32_t width,
                    std::int32_t height) {
    const std::array<double, 4> clipX = productRow(projection, modelView, 0);
    const std::array<double, 4> clipY = productRow(projection, modelView, 1);
    const std::array<double, 4> clipZ = productRow(projection, modelView, 2);
    const std::array<double, 4> clipW = productRow(projection, modelView, 3);
    const ProjectionRows rows = {windowRow(clipX, clipW, width), windowRow(clipY, clipW, height),
                                 clipW};
    if (clipW[0] != 0.0 || clipW[1] != 0.0 || clipW[2] != 0.0) {
        // The eye is found from the clip rows: the viewport's offset would cost it digits.
        return centralCameraFromInverse(rootOf({clipX, clipY, clipW}), inverseColumns(rows),
                                        Vec3(clipW[0], clipW[1], clipW[2]), width, height);
    }
    // Clip w is the same for every point: divide it out, and let clip z, which grows away
    // from the viewer, place the image plane at normalised depth 0.
    const double reciprocal = 1.0 / clipW[3];
    return parallelCameraFromProjection(
        {scaled(rows[0], reciprocal), scaled(rows[1], reciprocal), scaled(clipZ, reciprocal)},
        width, height);
}

}  // namespace orbitview
