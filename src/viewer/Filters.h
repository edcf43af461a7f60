#pragma once

#include <orbitview/viewer/Scene.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace orbitview::viewer {

// Which points are shown: those whose track has at least minTrack observations and whose mean
// reprojection error is at most maxError pixels. A cloud without tracks is shown whole.
struct PointFilter {
    std::uint32_t minTrack = 0;  // 0: any track
    double maxError = -1;        // negative: any error

    bool any() const { return minTrack > 0 || maxError >= 0; }
    bool operator==(const PointFilter&) const = default;
};

bool passes(const Scene& scene, const PointFilter& filter, std::size_t point);

// The steps the keys move through: t and T lower and raise the least track length (off, then
// 2 to 12), r and R lower and raise the largest error (off, then 8, 4, 2, 1, 0.5, 0.25 px).
PointFilter lowerMinTrack(PointFilter f);
PointFilter raiseMinTrack(PointFilter f);
PointFilter lowerMaxError(PointFilter f);
PointFilter raiseMaxError(PointFilter f);

// What the view shows, in words: "10,234 of 11,337 points: track >= 3, error <= 2 px", or
// "... points: every point" when nothing is filtered out.
std::string shownLine(std::size_t shown, std::size_t total, const PointFilter& filter);

// 11337 as "11,337".
std::string withThousands(std::size_t n);

}  // namespace orbitview::viewer
