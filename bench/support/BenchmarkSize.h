#pragma once

#include <cstddef>

namespace orbitview::bench {

// The largest number of points a case may use; 0 means no limit.
std::size_t pointsLimit();

// Each benchmark binary defines this; it runs after the command line is read,
// so that the cases can depend on pointsLimit().
void registerBenchmarks();

}  // namespace orbitview::bench
