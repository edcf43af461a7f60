#include <orbitview/viewer/SceneViewer.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orbitview::viewer {

OrbitStart orbitStart(const Scene& scene, const Box& box, double aspect) {
    OrbitStart start{box.centre(), 1.0, OrbitFrame()};
    const double halfVertical = orbitFieldOfViewDegrees / 2 * std::numbers::pi / 180;
    // The narrower half-angle decides the fit: 35 degrees at aspect 1, about 19.3 at 0.5. The sine
    // then makes the sphere touch the view's edges.
    const double halfAngle = std::min(halfVertical, std::atan(aspect * std::tan(halfVertical)));
    start.distance = 0.5 * box.diagonal() / std::sin(halfAngle);

    Vec3 up(0, 0, 0), back(0, 0, 0);
    for (const SceneImage& image : scene.images) {
        const Matrix3 rt = image.pose.rotation.transposed();
        // The image's y axis points down and its z axis forward, so up and back are their
        // negatives, turned into world directions by the transposed rotation.
        up += rt * Vec3(0, -1, 0);
        back += rt * Vec3(0, 0, -1);
    }
    const Vec3 right = up.cross(back);
    // Without images, or when the sums cancel or are parallel, no frame follows from them and the
    // default stays.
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
    ImageRectangle r{1.0, 0, 0, imageWidth, imageHeight};
    // The axis whose ratio is the smaller fills the window exactly; the other is scaled by the
    // same ratio, in integers, rounded down. The ratios compared as integer products: the
    // doubles' quotient times the size may fall a hair short of the window's size.
    const std::int64_t acrossFits = std::int64_t{windowWidth} * imageHeight;
    const std::int64_t downFits = std::int64_t{windowHeight} * imageWidth;
    if (acrossFits <= downFits) {
        r.scale = static_cast<double>(windowWidth) / imageWidth;
        if (windowWidth != imageWidth) {
            r.width = windowWidth;
            r.height =
                static_cast<std::int32_t>(std::max<std::int64_t>(1, acrossFits / imageWidth));
        }
    } else {
        r.scale = static_cast<double>(windowHeight) / imageHeight;
        if (windowHeight != imageHeight) {
            r.height = windowHeight;
            r.width = static_cast<std::int32_t>(std::max<std::int64_t>(1, downFits / imageHeight));
        }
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
