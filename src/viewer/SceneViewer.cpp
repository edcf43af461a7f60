#include <orbitview/viewer/SceneViewer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbitview::viewer {

OrbitStart orbitStart(const Scene& scene, const Box& box, double aspect) {
    OrbitStart start{box.centre(), 1.0, OrbitFrame()};
    const double halfVertical = orbitFieldOfViewDegrees / 2 * std::numbers::pi / 180;
    const double halfAngle = std::min(halfVertical, std::atan(aspect * std::tan(halfVertical)));
    start.distance = 0.5 * box.diagonal() / std::sin(halfAngle);

    Vec3 up(0, 0, 0), back(0, 0, 0);
    for (const SceneImage& image : scene.images) {
        const Matrix3 rt = image.pose.rotation.transposed();
        up += rt * Vec3(0, -1, 0);
        back += rt * Vec3(0, 0, -1);
    }
    const Vec3 right = up.cross(back);
    if (right.length() > 1e-9 * std::max(1.0, up.length() * back.length())) {
        OrbitFrame& f = start.frame;
        f.right() = right;
        f.up() = up;
        f.orthogonalize();
        f.normalize();
    }
    return start;
}

double frustumDepth(const Box& box) { return box.diagonal() / 20; }

ImageRectangle imageRectangle(std::int32_t imageWidth, std::int32_t imageHeight,
                              std::int32_t windowWidth, std::int32_t windowHeight) {
    const double scale = std::min(static_cast<double>(windowWidth) / imageWidth,
                                  static_cast<double>(windowHeight) / imageHeight);
    ImageRectangle r{scale, 0, 0, imageWidth, imageHeight};
    if (scale != 1.0) {
        r.width =
            std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(imageWidth * scale)));
        r.height =
            std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(imageHeight * scale)));
    }
    r.x = (windowWidth - r.width) / 2;
    r.y = (windowHeight - r.height) / 2;
    return r;
}

SceneViewer& sceneViewer() {
    static SceneViewer* viewer = new SceneViewer;  // never torn down: exit may come from a callback
    return *viewer;
}

}  // namespace orbitview::viewer
