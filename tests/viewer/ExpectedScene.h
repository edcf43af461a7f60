#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <vector>

namespace orbitview::test {

constexpr int windowWidth = 1000;
constexpr int windowHeight = 700;

// Where the viewer's eye is, looking at the origin, and its up direction.
struct SceneView {
    Vec3 eye;
    Vec3 up;
};

struct Sphere {
    Vec3 centre;
    double radius;
    Vec3 colour;
};

// The scene's two spheres, index 0 red and index 1 green.
extern const std::array<Sphere, 2> scene;

// The camera of the viewer's window: 70 degrees from the top row to the
// bottom one, image y downward, so that screenshot pixel (x, y) covers image
// x..x+1, y..y+1.
Camera windowCamera(const SceneView& view);

// What one pixel must show, from the camera and from the fixed-function
// lighting equation with the scene's material and light.
struct ExpectedPixel {
    int sphere = -1;        // which sphere the ray through the pixel centre meets first; -1 none
    bool nearEdge = false;  // within two pixels of a silhouette, where rasterisation decides
    // Each channel, 0 to 255, and whether the equation gives that value all
    // over any facet that can cover the pixel, so that no interpolation of
    // vertex colours can change it.
    std::array<double, 3> level{};
    std::array<bool, 3> pinned{};
};

struct ExpectedImage {
    Camera camera;
    std::vector<ExpectedPixel> pixels;  // row by row from the top
    const ExpectedPixel& at(int x, int y) const { return pixels[y * windowWidth + x]; }
};

ExpectedImage expectedImage(const SceneView& view, double shininess = 50.0);

}  // namespace orbitview::test
