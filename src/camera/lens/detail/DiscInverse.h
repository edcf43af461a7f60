#pragma once

#include <orbitview/camera/lens/LensPoints.h>

#include <array>
#include <cmath>
#include <numbers>

// The inverse of a map of the plane inside a disk about the origin on which its Jacobian's
// determinant is positive. A Map offers
//   NormalisedPoint value(NormalisedPoint x) const;
//   DistortionJacobian jacobian(NormalisedPoint x) const;
//   double slopeBound(double rho) const;  // >= the Jacobian's norm anywhere within radius rho
// Newton's method from the caller's start finds the preimage almost always; where it does not,
// a search over squares of the disk, each ruled out when the map cannot reach the target from
// it (its value at the centre is farther from the target than slopeBound times the distance
// to the square's farthest point), runs Newton's method again from every square that is not
// ruled out, smaller and smaller, so that a preimage in the disk is found wherever it is.
namespace orbitview::detail {

namespace disc_inverse {

inline double distance(NormalisedPoint p, NormalisedPoint q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

// Squares examined before the search gives up.
constexpr int budget = 1 << 14;

}  // namespace disc_inverse

// Damped Newton iteration inside the disk: each step is halved until it stays inside and
// lowers the residual, and the iteration ends where no step does. True with the point in
// result when its residual is within tolerance.
template <class Map>
bool newtonInDisc(const Map& map, NormalisedPoint target, NormalisedPoint start, double radius,
                  double tolerance, NormalisedPoint& result) {
    NormalisedPoint x = start;
    const double length = std::hypot(x.x, x.y);
    if (length > radius) x = {x.x * (radius / length), x.y * (radius / length)};
    double residual = disc_inverse::distance(map.value(x), target);
    for (int iteration = 0; iteration < 64 && residual > 0.0; ++iteration) {
        const DistortionJacobian j = map.jacobian(x);
        const double det = j.determinant();
        if (!(det > 0.0)) break;
        const NormalisedPoint f = map.value(x);
        const double fx = f.x - target.x, fy = f.y - target.y;
        const double dx = (j.yy * fx - j.xy * fy) / det, dy = (j.xx * fy - j.yx * fx) / det;
        // Once within tolerance a full step is tried, but not a shorter one.
        const int tries = residual <= tolerance ? 1 : 40;
        double lambda = 1.0;
        bool moved = false;
        for (int t = 0; t < tries && !moved; ++t, lambda *= 0.5) {
            const NormalisedPoint y{x.x - lambda * dx, x.y - lambda * dy};
            if (!(std::hypot(y.x, y.y) <= radius)) continue;
            const double r = disc_inverse::distance(map.value(y), target);
            if (r < residual) {
                x = y;
                residual = r;
                moved = true;
            }
        }
        if (!moved) break;
    }
    result = x;
    return residual <= tolerance;
}

template <class Map>
bool searchDisc(const Map& map, NormalisedPoint target, double radius, double tolerance,
                NormalisedPoint& result) {
    struct Square {
        double x, y, half;
    };
    std::array<Square, 256> pending{};
    std::size_t count = 0;
    pending[count++] = {0.0, 0.0, radius};
    for (int examined = 0; count > 0 && examined < disc_inverse::budget; ++examined) {
        const Square q = pending[--count];
        const double centre = std::hypot(q.x, q.y), diagonal = q.half * std::numbers::sqrt2;
        if (centre - diagonal > radius) continue;
        // The nearest point of the disk to the centre; any point of the square within the
        // disk is within reach of it.
        const bool outside = centre > radius;
        const NormalisedPoint near =
            outside ? NormalisedPoint{q.x * (radius / centre), q.y * (radius / centre)}
                    : NormalisedPoint{q.x, q.y};
        const double reach = (outside ? 2.0 : 1.0) * diagonal;
        const double farthest = centre + diagonal < radius ? centre + diagonal : radius;
        const double gap = disc_inverse::distance(map.value(near), target);
        if (gap > map.slopeBound(farthest) * reach * (1.0 + 1e-12) + tolerance) continue;
        if (q.half <= radius / 16.0 && newtonInDisc(map, target, near, radius, tolerance, result)) {
            return true;
        }
        if (q.half <= radius * 0x1p-40 || count + 4 > pending.size()) continue;
        const double h = 0.5 * q.half;
        pending[count++] = {q.x - h, q.y - h, h};
        pending[count++] = {q.x + h, q.y - h, h};
        pending[count++] = {q.x - h, q.y + h, h};
        pending[count++] = {q.x + h, q.y + h, h};
    }
    return false;
}

// Newton's method from start, then the search.
template <class Map>
bool inverseInDisc(const Map& map, NormalisedPoint target, NormalisedPoint start, double radius,
                   double tolerance, NormalisedPoint& result) {
    return newtonInDisc(map, target, start, radius, tolerance, result) ||
           searchDisc(map, target, radius, tolerance, result);
}

}  // namespace orbitview::detail
