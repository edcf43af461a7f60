#pragma once

#include <limits>

namespace orbitview::detail {

// What the lenses answer where a point has no image or no ray.
inline constexpr double nan = std::numeric_limits<double>::quiet_NaN();

}  // namespace orbitview::detail
