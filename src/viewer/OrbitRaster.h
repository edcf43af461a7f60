#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/raster/RasterWorkspace.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orbitview::viewer {

// The orbit view's cloud as the library's rasterise draws it through the camera of the GL
// matrices (cameraFromGL), handed to GL as a colour image and a depth image, so that what GL
// draws afterwards depth-tests against the cloud.
//
// Each pixel shows the point that wins it, in that point's shown colour (grey without
// colours); a pixel no point wins keeps what the frame had. Its window depth is the point's
// depth d (its distance along the view) through the projection's third and fourth rows, as GL
// would take it: with A and B the projection's entries (2, 2) and (2, 3), clip z is
// A z_eye + B, clip w is -z_eye = d, so window z = 0.5 + 0.5 (B / d - A). A winner outside
// GL's depth range [0, 1) leaves its pixel as if no point had won it.
struct OrbitRaster {
    RasterWorkspace workspace;
    std::vector<double> depth;
    std::vector<std::int64_t> index;
    std::vector<std::uint8_t> rgba;  // alpha 255 where a point won, else 0
    std::vector<float> windowDepth;  // 1 where no point won
    // The smallest rectangle that holds every pixel a point won, from the bottom-left: all that
    // is given to GL. Empty when none.
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// The threads the process may run on (its processor affinity), at least 1.
std::int32_t affinityThreads();

// Window z of depth d through a column-major projection: see OrbitRaster.
double windowDepth(double d, const double projection[16]);

// The colour and depth images of the cloud through the camera (width by height pixels from
// the bottom-left, GL's row order), coloured from rgb (three bytes a point; empty: grey).
// False when rasterise refuses the camera.
bool rasteriseOrbit(const Camera& camera, const double projection[16], std::span<const Vec3> points,
                    std::span<const std::uint8_t> rgb, std::int32_t threads, OrbitRaster& out);

// rasteriseOrbit through the current GL matrices and viewport of width by height, then the
// images drawn: depth first (where nearer than the frame's, colour writes off), then colour
// (only the pixels a point won).
bool drawRasterisedCloud(std::span<const Vec3> points, std::span<const std::uint8_t> rgb,
                         std::int32_t width, std::int32_t height, OrbitRaster& out);

}  // namespace orbitview::viewer
