#pragma once

#include <orbitview/geometry/Vec3.h>

#include <cstdint>

namespace orbitview::testing {

// splitmix64: a seeded sequence that is the same on every platform, unlike
// the standard library's distributions.
class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    double uniform(double lo, double hi) {
        return lo + (hi - lo) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }

    // Argument order is unspecified, so each draw is its own statement.
    Vec3 vec3(double lo, double hi) {
        const double x = uniform(lo, hi);
        const double y = uniform(lo, hi);
        const double z = uniform(lo, hi);
        return Vec3(x, y, z);
    }

  private:
    std::uint64_t state_;
};

}  // namespace orbitview::testing
