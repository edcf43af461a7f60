/*
 * Grows a copy of the points' box over each frustum's eye and corners; without frusta the points'
 * box comes back unchanged.
 */
#include <orbitview/viewer/StartView.h>

#include <algorithm>

namespace orbitview::viewer {

namespace {

// Only ever widens the box: a point already inside changes nothing.
void grow(Box& box, const Vec3& p) {
    box.low = Vec3(std::min(box.low.x, p.x), std::min(box.low.y, p.y), std::min(box.low.z, p.z));
    box.high =
        Vec3(std::max(box.high.x, p.x), std::max(box.high.y, p.y), std::max(box.high.z, p.z));
}

}  // namespace

Box startBox(const Box& points, std::span<const Frustum> frusta) {
    Box box = points;
    for (const Frustum& f : frusta) {
        grow(box, f.eye);
        for (const Vec3& corner : f.corners) grow(box, corner);
    }
    return box;
}

}  // namespace orbitview::viewer
