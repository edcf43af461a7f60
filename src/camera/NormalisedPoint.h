#pragma once

namespace orbitview {

// A point in normalised camera coordinates: (X / Z, Y / Z) of a point (X, Y, Z) in the
// camera's frame, where the camera looks along +Z and y grows downward in the image.
struct NormalisedPoint {
    double x;
    double y;
};

}  // namespace orbitview
