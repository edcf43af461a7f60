#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace orbitview::viewer {

// The colour scale of the error, track length and depth colourings: from dark violet at 0
// through blue, teal and green to yellow at 1, linear between five stops
//   (68, 1, 84) (59, 82, 139) (33, 145, 140) (94, 201, 98) (253, 231, 37)
// at 0, 1/4, 1/2, 3/4 and 1; each channel rounded to the nearest byte. Below 0 is 0, above 1
// is 1, NaN is 0. No colour of it is black, the background's colour.
using Colour = std::array<std::uint8_t, 3>;
Colour scaleColour(double t);

// Where a value lies in [low, high]: 0 at low, 1 at high (0 when the range is empty).
double scalePosition(double value, double low, double high);

// The range of a colouring: the values at the scale's ends.
struct ScaleRange {
    double low = 0, high = 1;
};

// The ranges the viewer colours by, over the values of the shown points: the error from 0 px
// to the 95th percentile (the value at index floor(0.95 (n - 1)) of the sorted values; larger
// errors take the top colour); the track length from 2 to the longest track (at least 3);
// a depth from the least to the largest.
ScaleRange errorRange(std::span<const double> errors);
ScaleRange trackRange(std::span<const std::uint32_t> lengths);
ScaleRange depthRange(std::span<const double> depths);

}  // namespace orbitview::viewer
