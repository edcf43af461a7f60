/*
 * Tests points against a filter, moves the filter's two bounds one step at a time, and puts the
 * outcome in words. The step functions work on a copy and return it, so the caller must store the
 * result. A track bound of 0 and a negative error bound mean off, and the test, the steps and the
 * wording all rely on that.
 */
#include <orbitview/viewer/Filters.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace orbitview::viewer {

namespace {

constexpr std::uint32_t longestTrackStep = 12;
// From the loosest to the strictest; powers of two, so that the words show them exactly.
constexpr std::array<double, 6> errorSteps = {8, 4, 2, 1, 0.5, 0.25};

std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

bool passes(const Scene& scene, const PointFilter& filter, std::size_t point) {
    const SceneTracks& tracks = scene.tracks;
    // The point + 1 keeps the lookup inside starts; a point beyond the arrays passes the bound.
    if (filter.minTrack > 0 && point + 1 < tracks.starts.size() &&
        tracks.length(point) < filter.minTrack)
        return false;
    // NaN errors fail a bound, as they fail to be below it.
    if (filter.maxError >= 0 && point < tracks.errors.size() &&
        !(tracks.errors[point] <= filter.maxError))
        return false;
    return true;
}

PointFilter lowerMinTrack(PointFilter f) {
    f.minTrack = f.minTrack <= 2 ? 0 : f.minTrack - 1;
    return f;
}

PointFilter raiseMinTrack(PointFilter f) {
    // Off goes straight to 2, and 12 stays at 12.
    f.minTrack = f.minTrack < 2 ? 2 : std::min(f.minTrack + 1, longestTrackStep);
    return f;
}

PointFilter lowerMaxError(PointFilter f) {
    if (f.maxError < 0) {
        f.maxError = errorSteps.front();
        return f;
    }
    // The steps fall, so the first one below the bound is the nearest: 3 becomes 2, and 0.25
    // stays.
    for (const double step : errorSteps)
        if (step < f.maxError) {
            f.maxError = step;
            return f;
        }
    return f;
}

PointFilter raiseMaxError(PointFilter f) {
    if (f.maxError < 0) return f;
    // Walked from the strictest up, 3 becomes 4; at 8 nothing is larger and the bound turns off.
    for (auto step = errorSteps.rbegin(); step != errorSteps.rend(); ++step)
        if (*step > f.maxError) {
            f.maxError = *step;
            return f;
        }
    f.maxError = -1;
    return f;
}

std::string withThousands(std::size_t n) {
    const std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: 11337 gets one at i = 2.
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

std::string shownLine(std::size_t shown, std::size_t total, const PointFilter& filter) {
    std::string line = withThousands(shown) + " of " + withThousands(total) + " points: ";
    if (!filter.any()) return line + "every point";
    if (filter.minTrack > 0) line += "track >= " + std::to_string(filter.minTrack);
    if (filter.minTrack > 0 && filter.maxError >= 0) line += ", ";
    if (filter.maxError >= 0) line += "error <= " + number(filter.maxError) + " px";
    return line;
}

}  // namespace orbitview::viewer
