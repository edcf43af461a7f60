#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orbitview {

// A wide lens as several pinhole views sharing its centre: the faces of a cube about the
// camera (5: the front and the four round it, which hold every ray up to 90 degrees from the
// axis; 6: the back too, every ray), or views turned by given rotations.
struct PinholeViewsOptions {
    int faces = 5;  // 5 or 6, when no rotations are given
    // view_from_camera rotations, x_view = R x_camera, one view each, in place of the faces.
    std::vector<Matrix3> rotations;
    // Each view's side in pixels; 0: 2 ceil(f) + 2 for the source's focal length f (the mean
    // of fx and fy), whose focal length is then f itself.
    std::int32_t size = 0;
};

// A square pinhole view: its name (front, right, left, down, up, back, or view1, view2, ...),
// its pinhole in the source's world (the source's pose turned by the view's rotation), and its
// side. Each view's principal point is its image's centre, and it sees a little more than 90
// degrees across, a pixel's worth beyond the cube's face at least each side, so that a ray
// between two faces lands inside both.
struct PinholeView {
    std::string name;
    Matrix3 rotation;  // view_from_camera
    Pinhole pinhole;
    std::int32_t size = 0;
};

// What is wrong with the options, in a line naming the option; empty when nothing is.
std::string pinholeViewsOptionsFault(const PinholeViewsOptions& options);

// The views of the source camera; none when the options have a fault.
std::vector<PinholeView> pinholeViews(const AnyCamera& source, const PinholeViewsOptions& options);

// For each image point of the source (x, y interleaved), the index of the first view whose
// image holds its ray, and in `moved` its point in that view; -1 and NaN where none does or
// the source has no ray there.
std::vector<int> viewsHolding(const AnyCamera& source, std::span<const PinholeView> views,
                              std::span<const double> points, std::span<double> moved,
                              unsigned threads = 0);

}  // namespace orbitview
