/*
 * Draws the point cloud on the CPU and hands the result to GL as pixels. The current GL matrices
 * become a camera, rasterise finds the winning point of each pixel, and the winners are turned
 * into colours and window depths within a bounding rectangle, which GL then draws in two passes.
 * The buffers live in the caller's OrbitRaster and are reused from frame to frame. The macro has
 * to come before GL/gl.h, since it makes the header declare glWindowPos2i.
 */
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <orbitview/camera/interop/GLCamera.h>
#include <orbitview/camera/raster/Rasterise.h>
#include <orbitview/viewer/OrbitRaster.h>
#include <sched.h>

#include <algorithm>

namespace orbitview::viewer {

namespace {

constexpr std::uint8_t grey = 160;

// Pixel p's colour and window depth; false, and nothing drawn there, where no point won it.
bool colourPixel(std::span<const std::uint8_t> rgb, const double projection[16], std::size_t p,
                 OrbitRaster& out) {
    const std::int64_t i = out.index[p];
    const double z = i < 0 ? 1.0 : windowDepth(out.depth[p], projection);
    std::uint8_t* c = &out.rgba[4 * p];
    // Written as a negated range test so that NaN is also refused. A pixel without a winner was
    // given 1.0 above and leaves the same way.
    if (!(z >= 0.0 && z < 1.0)) {
        c[0] = c[1] = c[2] = c[3] = 0;
        out.windowDepth[p] = 1.0f;
        return false;
    }
    const std::size_t k = static_cast<std::size_t>(i);
    if (rgb.empty()) {
        c[0] = c[1] = c[2] = grey;
    } else {
        c[0] = rgb[3 * k];
        c[1] = rgb[3 * k + 1];
        c[2] = rgb[3 * k + 2];
    }
    c[3] = 255;
    out.windowDepth[p] = static_cast<float>(z);
    return true;
}

void colourPixels(std::span<const std::uint8_t> rgb, const double projection[16],
                  std::int32_t width, std::int32_t height, OrbitRaster& out) {
    // The bounds start inside out, so the first drawn pixel sets all four; right stays -1 if there
    // is none.
    std::int32_t left = width, right = -1, bottom = height, top = -1;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (std::int32_t x = 0; x < width; ++x) {
            if (!colourPixel(rgb, projection, row + static_cast<std::size_t>(x), out)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            bottom = std::min(bottom, y);
            // Rows are visited upwards, so the latest one is the highest.
            top = y;
        }
    }
    const bool none = right < 0;
    out.x = none ? 0 : left;
    out.y = none ? 0 : bottom;
    out.width = none ? 0 : right - left + 1;
    out.height = none ? 0 : top - bottom + 1;
}

}  // namespace

std::int32_t affinityThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

double windowDepth(double d, const double projection[16]) {
    // With the near plane at 1 and the far at 3, entry 10 is -2 and entry 14 is -3: depth 1 gives
    // 0, depth 2 gives 0.75 and depth 3 gives 1.
    return 0.5 + 0.5 * (projection[14] / d - projection[10]);
}

bool rasteriseOrbit(const Camera& camera, const double projection[16], std::span<const Vec3> points,
                    std::span<const std::uint8_t> rgb, std::int32_t threads, OrbitRaster& out) {
    const std::size_t pixels =
        static_cast<std::size_t>(camera.width) * static_cast<std::size_t>(camera.height);
    out.depth.resize(pixels);
    out.index.resize(pixels);
    out.rgba.resize(4 * pixels);
    out.windowDepth.resize(pixels);
    RasterOptions options;
    options.threads = threads;
    // On failure the rectangle in out still holds an earlier call's values, so it must not be
    // used.
    if (!rasterise(camera, points, RasterImages{out.depth, out.index, {}}, options, &out.workspace))
        return false;
    colourPixels(rgb, projection, camera.width, camera.height, out);
    return true;
}

bool drawRasterisedCloud(std::span<const Vec3> points, std::span<const std::uint8_t> rgb,
                         std::int32_t width, std::int32_t height, OrbitRaster& out) {
    double projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    const Camera camera = cameraFromGL(projection, modelview, width, height);
    // Asked once per process; a later change of affinity is not noticed.
    static const std::int32_t threads = affinityThreads();
    if (!rasteriseOrbit(camera, projection, points, rgb, threads, out)) return false;
    if (out.width == 0) return true;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The buffers cover the whole view but only the rectangle is sent. With a width of 100, x = 3
    // and y = 2, GL starts reading at pixel 203.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, width);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, out.x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, out.y);
    glWindowPos2i(out.x, out.y);
    if (glIsEnabled(GL_DEPTH_TEST)) {
        // Depth pixels would otherwise also paint the current raster colour.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthFunc(GL_LESS);
        glDrawPixels(out.width, out.height, GL_DEPTH_COMPONENT, GL_FLOAT, out.windowDepth.data());
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    // Colour pixels all carry the raster position's depth, not their own, so testing them against
    // the depths just written would be meaningless.
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    // Drops the pixels with alpha 0, which keep what the frame had.
    glAlphaFunc(GL_GREATER, 0.0f);
    glDrawPixels(out.width, out.height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glDisable(GL_ALPHA_TEST);
    if (depthTest) glEnable(GL_DEPTH_TEST);
    // Back to GL's defaults, or later pixel uploads would read with this row length and these
    // offsets.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    return true;
}

}  // namespace orbitview::viewer
