/*
 * Turns numbers into colours by blending between fixed stops. The range functions pick the low and
 * high ends for a kind of data, scalePosition places a value between them, and scaleColour clamps
 * such a position to 0 to 1 and colours it.
 */
#include <orbitview/viewer/ColourScale.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbitview::viewer {

namespace {

constexpr std::array<Colour, 5> stops = {
    {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}}};

}  // namespace

Colour scaleColour(double t) {
    // Written as a negation so that NaN becomes 0 too.
    if (!(t > 0)) t = 0;
    if (t > 1) t = 1;
    const double s = t * static_cast<double>(stops.size() - 1);
    // The cap keeps k + 1 in range: t = 1 gives s = 4, k = 3 and f = 1, the last stop. For t =
    // 0.3, s is 1.2, so k = 1 and f = 0.2.
    const std::size_t k = std::min(static_cast<std::size_t>(s), stops.size() - 2);
    const double f = s - static_cast<double>(k);
    Colour c{};
    for (std::size_t i = 0; i < 3; ++i) {
        const double a = stops[k][i], b = stops[k + 1][i];
        c[i] = static_cast<std::uint8_t>(std::lround(a + f * (b - a)));
    }
    return c;
}

double scalePosition(double value, double low, double high) {
    // Equal, reversed or NaN ends give 0, not a division by zero.
    if (!(high > low)) return 0;
    return (value - low) / (high - low);
}

ScaleRange errorRange(std::span<const double> errors) {
    std::vector<double> sorted;
    sorted.reserve(errors.size());
    for (const double e : errors)
        if (std::isfinite(e)) sorted.push_back(e);
    if (sorted.empty()) return {0, 1};
    // Of 10 finite errors, 0.95 * 9 = 8.55 is cut to index 8, so one large outlier does not
    // stretch the scale.
    const auto at =
        sorted.begin() + static_cast<std::ptrdiff_t>(0.95 * static_cast<double>(sorted.size() - 1));
    std::nth_element(sorted.begin(), at, sorted.end());
    return {0, *at};
}

ScaleRange trackRange(std::span<const std::uint32_t> lengths) {
    // Starting at 3 keeps the high end above the low end of 2.
    std::uint32_t longest = 3;
    for (const std::uint32_t n : lengths) longest = std::max(longest, n);
    return {2, static_cast<double>(longest)};
}

ScaleRange depthRange(std::span<const double> depths) {
    double low = INFINITY, high = -INFINITY;
    for (const double d : depths)
        if (std::isfinite(d)) {
            low = std::min(low, d);
            high = std::max(high, d);
        }
    // True only if no depth was finite.
    if (low > high) return {0, 1};
    return {low, high};
}

}  // namespace orbitview::viewer
