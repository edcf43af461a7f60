#pragma once

#include <orbitview/geometry/Vec3.h>

namespace orbitview {

// The points P with normal.dot(P) + d == 0. The inner side is where that value
// is not negative, the side toward which normal points. The normal is never
// rescaled, so the value is in whatever units the normal's length gives it.
struct Plane {
    Vec3 normal;
    double d;
};

}  // namespace orbitview
