/*
 * Checks that the parallel arrays of the 3-D points fit together, sizes first, because the later
 * tests index trackStarts unchecked and need it to hold n + 1 entries.
 */
#include <orbitview/camera/formats/ColmapModel.h>

namespace orbitview {

bool ColmapPoints3D::isConsistent() const {
    const std::size_t n = ids.size();
    if (xyz.size() != 3 * n || rgb.size() != 3 * n || errors.size() != n) return false;
    if (trackStarts.size() != n + 1 || trackStarts.front() != 0) return false;
    if (trackImageIds.size() != trackPoint2D.size()) return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (trackStarts[i + 1] < trackStarts[i]) return false;
    }
    return trackStarts.back() == trackImageIds.size();
}

}  // namespace orbitview
