/*
 * Turns a click into the viewer's selection and steps through the images that observe a picked
 * point. A click is matched against what was last drawn: the matrices rememberOrbitView stored, or
 * the pixel lists in v.look. The result goes into v.picked, and an image reached by click or by
 * step also goes into v.selected.
 */
#include <GL/glut.h>
#include <orbitview/viewer/SelectionPanel.h>

namespace orbitview::viewer {

namespace {

// The frusta as the orbit view draws them: the scene's, made once from the cameras without
// their lenses.
std::vector<FrustumLines> frustumLines(const SceneViewer& v) {
    std::vector<FrustumLines> out;
    for (std::size_t i = 0; i < v.frusta.size(); ++i) {
        const Frustum& f = v.frusta[i];
        FrustumLines lines{static_cast<int>(i), {}, f.eye};
        for (int k = 0; k < 4; ++k) {
            lines.lines.push_back({f.eye, f.corners[k]});
            // The remainder closes the rectangle: for k = 3 the edge runs from corner 3 back to
            // corner 0.
            lines.lines.push_back({f.corners[k], f.corners[(k + 1) % 4]});
        }
        out.push_back(std::move(lines));
    }
    return out;
}

Vec3 eyeOf(const SceneImage& image) {
    // The pose takes a world point X to R X + t; the eye is the X that gives zero, and a
    // rotation's transpose is its inverse.
    return -1.0 * (image.pose.rotation.transposed() * image.pose.translation);
}

}  // namespace

void selectPoint(SceneViewer& v, std::size_t point) {
    // Picking the same point again keeps previousPoint, so a distance is not measured from a point
    // to itself.
    if (v.picked.kind == Selection::Kind::point && v.picked.index != point)
        v.previousPoint = v.picked.index;
    v.picked = {Selection::Kind::point, point};
    // -1 means that no step has been taken along this point's track.
    v.trackStep = -1;
}

void pickAt(SceneViewer& v, int x, int y, bool second) {
    const bool orbit = !v.lookingThrough || v.scene.images.empty();
    Selection picked;
    if (orbit) {
        const std::vector<FrustumLines> frusta =
            v.showFrusta ? frustumLines(v) : std::vector<FrustumLines>{};
        // Only the points drawn: those the filters show.
        const Overlays::Shown& shown = v.overlays.shown;
        picked =
            pickInOrbit(shownPoints(v), shown.own ? std::span<const std::int64_t>() : shown.index,
                        v.orbitView, v.pointSize, frusta, x, y);
    } else {
        picked = pickInLookThrough(v.scene, eyeOf(lookedThrough(v)), v.look.xy, v.look.indices,
                                   v.pointSize, x, y);
    }
    if (picked.kind == Selection::Kind::point) {
        selectPoint(v, picked.index);
        // A click without second leaves measuring as it was, so a measurement under way moves on
        // to the new point.
        if (second) v.measuring = v.previousPoint.has_value();
    } else if (picked.kind == Selection::Kind::image) {
        v.picked = picked;
        v.selected = static_cast<int>(picked.index);
    } else {
        v.picked = {};
        v.measuring = false;
    }
}

void stepThroughTrack(SceneViewer& v, int step) {
    if (v.picked.kind != Selection::Kind::point) return;
    const std::vector<int> images = observingImages(v.scene, v.picked.index);
    if (images.empty()) return;
    const int n = static_cast<int>(images.size());
    // The first step lands on either end of the track, later ones wrap round. C++ remainders keep
    // the sign, hence the added n: with n = 3, a step of -1 from 0 gives (-1 + 3) % 3 = 2.
    v.trackStep = v.trackStep < 0 ? (step > 0 ? 0 : n - 1) : ((v.trackStep + step) % n + n) % n;
    v.selected = images[static_cast<std::size_t>(v.trackStep)];
    v.lookingThrough = true;
}

void rememberOrbitView(SceneViewer& v) {
    // Read back from GL, so call this while the orbit view's matrices are still the current ones.
    glGetDoublev(GL_MODELVIEW_MATRIX, v.orbitView.modelview.data());
    glGetDoublev(GL_PROJECTION_MATRIX, v.orbitView.projection.data());
    v.orbitView.width = v.windowWidth;
    v.orbitView.height = v.windowHeight;
}

}  // namespace orbitview::viewer
