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

void colourPixels(std::span<const std::uint8_t> rgb, const double projection[16],
                  OrbitRaster& out) {
    const std::size_t pixels = out.index.size();
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::int64_t i = out.index[p];
        const double z = i < 0 ? 1.0 : windowDepth(out.depth[p], projection);
        std::uint8_t* c = &out.rgba[4 * p];
        if (!(z >= 0.0 && z < 1.0)) {
            c[0] = c[1] = c[2] = c[3] = 0;
            out.windowDepth[p] = 1.0f;
            continue;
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
    }
}

}  // namespace

std::int32_t affinityThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, CPU_COUNT(&set));
}

double windowDepth(double d, const double projection[16]) {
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
    if (!rasterise(camera, points, RasterImages{out.depth, out.index, {}}, options, &out.workspace))
        return false;
    colourPixels(rgb, projection, out);
    return true;
}

bool drawRasterisedCloud(std::span<const Vec3> points, std::span<const std::uint8_t> rgb,
                         std::int32_t width, std::int32_t height, OrbitRaster& out) {
    double projection[16], modelview[16];
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    const Camera camera = cameraFromGL(projection, modelview, width, height);
    static const std::int32_t threads = affinityThreads();
    if (!rasteriseOrbit(camera, projection, points, rgb, threads, out)) return false;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glWindowPos2i(0, 0);
    if (glIsEnabled(GL_DEPTH_TEST)) {
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthFunc(GL_LESS);
        glDrawPixels(width, height, GL_DEPTH_COMPONENT, GL_FLOAT, out.windowDepth.data());
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    const GLboolean depthTest = glIsEnabled(GL_DEPTH_TEST);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.0f);
    glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
    glDisable(GL_ALPHA_TEST);
    if (depthTest) glEnable(GL_DEPTH_TEST);
    return true;
}

}  // namespace orbitview::viewer
