#pragma once

#include <orbitview/geometry/Vec3.h>

namespace orbitview {

// The points origin + t * direction for t >= 0. direction is not normalised.
struct Ray {
    Vec3 origin;
    Vec3 direction;
};

}  // namespace orbitview
