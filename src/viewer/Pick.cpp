/*
 * Finds the point or image under a window pixel and gathers the observations of a point. Both pick
 * functions offer their candidates to a Best, which prefers a hit on the pixel to one nearby and
 * then the smaller depth. In orbit the candidates are projected by toWindow; in look-through they
 * are pixels already drawn. trackOf joins a point's track with the loaded images and measures each
 * projection against its keypoint, and meanError and observingImages work from such tracks.
 */
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/viewer/LensedCamera.h>
#include <orbitview/viewer/Pick.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbitview::viewer {

namespace {

// The point's projection through the image's own camera, lens included.
bool project(const SceneImage& image, const Vec3& p, double& x, double& y) {
    // No scale is given, so the result is in the image's own pixels and can be compared with its
    // keypoints.
    const LensedCamera camera = lensedCamera(image.pose, image.intrinsics);
    const ImagePoint q = std::visit([&](const auto& c) { return c.project(p); }, camera);
    x = q.x;
    y = q.y;
    return q.depth > 0;
}

// The tier of a candidate: on the pixel (0), within the radius (1), or neither.
struct Best {
    int tier = 2;
    double depth = std::numeric_limits<double>::infinity();
    std::size_t index = 0;

    // The tier decides before the depth. After a near miss at depth 0.2, a hit on the pixel at 0.9
    // takes over, and a later near miss at 0.1 changes nothing. Equal offers keep the first.
    void offer(int t, double d, std::size_t i) {
        if (t < tier || (t == tier && d < depth)) {
            tier = t;
            depth = d;
            index = i;
        }
    }
};

double segmentDistance(double px, double py, const WindowPoint& a, const WindowPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    // The position along the segment, held to its ends; a segment without length counts as its
    // point a. From (0, 0) to (10, 0), the point (13, 4) gives 1.3, held to 1, and a distance of
    // 5.
    double t = length2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

}  // namespace

std::vector<Observation> trackOf(const Scene& scene, std::size_t point) {
    std::vector<Observation> out;
    const SceneTracks& t = scene.tracks;
    // A track runs from one start to the next, so starts needs an entry past the point: with
    // starts 0, 3, 5, point 1 owns entries 3 and 4. Without it the track is empty.
    if (point + 1 >= t.starts.size()) return out;
    const std::uint64_t begin = t.starts[point], end = t.starts[point + 1];
    if (begin > end || end > t.imageIds.size() || end > t.point2D.size()) return out;
    const Vec3 p = scene.points()[point];
    for (std::uint64_t j = begin; j < end; ++j) {
        Observation o;
        o.imageId = t.imageIds[j];
        o.keypointIndex = t.point2D[j];
        // An observation whose image is not in the scene is still returned, with just its two ids
        // filled in.
        if (const auto image = imageWithId(scene, o.imageId)) {
            o.image = static_cast<int>(*image);
            const SceneImage& si = scene.images[*image];
            if (o.keypointIndex < si.keypoints.size() / 2) {
                o.hasKeypoint = true;
                o.keypointX = si.keypoints[2 * o.keypointIndex];
                o.keypointY = si.keypoints[2 * o.keypointIndex + 1];
            }
            o.projected = project(si, p, o.projectionX, o.projectionY);
            if (o.hasKeypoint && o.projected)
                o.error = std::hypot(o.projectionX - o.keypointX, o.projectionY - o.keypointY);
        }
        out.push_back(o);
    }
    return out;
}

std::optional<double> meanError(std::span<const Observation> track) {
    double sum = 0;
    std::size_t n = 0;
    for (const Observation& o : track)
        if (o.hasKeypoint && o.projected) {
            sum += o.error;
            ++n;
        }
    if (n == 0) return std::nullopt;
    return sum / static_cast<double>(n);
}

std::optional<std::size_t> pointWithId(const Scene& scene, std::uint64_t id) {
    const auto& ids = scene.tracks.ids;
    // Without one id per point, the index itself is the id, the same rule as in pointId.
    if (ids.size() != scene.size()) {
        if (id < scene.size()) return static_cast<std::size_t>(id);
        return std::nullopt;
    }
    const auto found = std::find(ids.begin(), ids.end(), id);
    if (found == ids.end()) return std::nullopt;
    return static_cast<std::size_t>(found - ids.begin());
}

std::optional<std::size_t> imageWithId(const Scene& scene, std::uint32_t id) {
    for (std::size_t i = 0; i < scene.images.size(); ++i)
        if (scene.images[i].id == id) return i;
    return std::nullopt;
}

std::uint64_t pointId(const Scene& scene, std::size_t point) {
    return scene.tracks.ids.size() == scene.size() ? scene.tracks.ids[point] : point;
}

// Keeps the track's order and lists an image once, however often the track names it.
std::vector<int> observingImages(const Scene& scene, std::size_t point) {
    std::vector<int> out;
    for (const Observation& o : trackOf(scene, point))
        if (o.image >= 0 && std::find(out.begin(), out.end(), o.image) == out.end())
            out.push_back(o.image);
    return out;
}

std::optional<WindowPoint> toWindow(const WindowView& view, const Vec3& p) {
    // Both matrices are column-major, as GL stores them, so row r takes entries r, 4 + r, 8 + r
    // and 12 + r.
    const auto& m = view.modelview;
    const auto& q = view.projection;
    const double in[4] = {p.x, p.y, p.z, 1.0};
    double eye[4], clip[4];
    for (int r = 0; r < 4; ++r)
        eye[r] = m[r] * in[0] + m[4 + r] * in[1] + m[8 + r] * in[2] + m[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = q[r] * eye[0] + q[4 + r] * eye[1] + q[8 + r] * eye[2] + q[12 + r] * eye[3];
    const double w = clip[3];
    // Has to come before the division by w. The negated tests also turn away NaN.
    if (!(w > 0)) return std::nullopt;
    for (int r = 0; r < 3; ++r)
        if (!(std::abs(clip[r]) <= w)) return std::nullopt;
    // From -1..1 to the window: a clip x of 1 with w = 2 and a width of 800 gives (0.5 + 1) * 0.5
    // * 800 = 600.
    return WindowPoint{(clip[0] / w + 1) * 0.5 * view.width, (clip[1] / w + 1) * 0.5 * view.height,
                       (clip[2] / w + 1) * 0.5};
}

Selection pickInOrbit(std::span<const Vec3> points, std::span<const std::int64_t> indices,
                      const WindowView& view, float pointSize, std::span<const FrustumLines> frusta,
                      int x, int y) {
    // The pixel's centre in GL's window coordinates, y up.
    const double cx = x + 0.5, cy = view.height - y - 0.5;
    const double half = 0.5 * std::max(1.0f, pointSize);
    Best best;
    for (std::size_t k = 0; k < points.size(); ++k) {
        // Empty indices mean that the points are the cloud itself, in its own order.
        const std::size_t i = indices.empty() ? k : static_cast<std::size_t>(indices[k]);
        const auto w = toWindow(view, points[k]);
        if (!w) continue;
        const double dx = std::abs(w->x - cx), dy = std::abs(w->y - cy);
        if (dx > half + pickRadius || dy > half + pickRadius) continue;
        // A point covers the pixels whose centres lie in its square, the upper edges open.
        const bool onPixel =
            w->x - half <= cx && cx < w->x + half && w->y - half <= cy && cy < w->y + half;
        if (onPixel)
            best.offer(0, w->z, i);
        else if (std::hypot(dx, dy) <= pickRadius + half)
            best.offer(1, w->z, i);
    }
    // A point within reach wins over any frustum, even a nearer one.
    if (best.tier < 2) return {Selection::Kind::point, best.index};
    for (const FrustumLines& f : frusta) {
        const auto eye = toWindow(view, f.eye);
        for (const auto& line : f.lines) {
            const auto a = toWindow(view, line[0]), b = toWindow(view, line[1]);
            if (!a || !b || segmentDistance(cx, cy, *a, *b) > pickRadius) continue;
            // The lines of one frustum share the depth of its eye, so of several close by the one
            // with the nearest eye wins. If the eye is out of view, the line's nearer end stands
            // in.
            best.offer(1, eye ? eye->z : std::min(a->z, b->z), static_cast<std::size_t>(f.image));
        }
    }
    if (best.tier < 2) return {Selection::Kind::image, best.index};
    return {};
}

Selection pickInLookThrough(const Scene& scene, const Vec3& eye, std::span<const float> xy,
                            std::span<const std::int64_t> indices, float pointSize, int x, int y) {
    const double cx = x + 0.5, cy = y + 0.5;
    const double half = 0.5 * std::max(1.0f, pointSize);
    const std::span<const Vec3> points = scene.points();
    Best best;
    // Expects the layout that lookThroughPixels appends, a coordinate pair for each index, and
    // stops at the shorter of the two. Here y counts down, so it needs no flip.
    for (std::size_t k = 0; k < indices.size() && 2 * k + 1 < xy.size(); ++k) {
        const double px = xy[2 * k], py = xy[2 * k + 1];
        const double dx = std::abs(px - cx), dy = std::abs(py - cy);
        if (dx > half + pickRadius || dy > half + pickRadius) continue;
        const auto i = static_cast<std::size_t>(indices[k]);
        const double range = (points[i] - eye).length();
        const bool onPixel = px - half <= cx && cx < px + half && py - half <= cy && cy < py + half;
        if (onPixel)
            best.offer(0, range, i);
        else if (std::hypot(dx, dy) <= pickRadius + half)
            best.offer(1, range, i);
    }
    if (best.tier < 2) return {Selection::Kind::point, best.index};
    return {};
}

}  // namespace orbitview::viewer
