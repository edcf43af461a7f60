#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/viewer/Scene.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbitview::viewer {

// One frame of a path through images: the pose it looks from, with the intrinsics and lens of
// the image the stretch starts at. A frame at an image has that image's pose bit for bit.
struct PathFrame {
    std::size_t image = 0;  // index into scene.images of the stretch's first image
    bool atImage = false;
    Pinhole pose{};
};

// The path through the images at these indices, in this order, with `between` frames between
// two images: at a fraction f = k / (between + 1) of the way from image a to image b, the
// rotation is the slerp of the two rotations' unit quaternions (along the shorter arc) and the
// centre a's centre plus f times (b's minus a's). (n - 1) (between + 1) + 1 frames for n images.
std::vector<PathFrame> cameraPath(const Scene& scene, std::span<const std::size_t> order,
                                  int between);

// The unit quaternion between a and b at fraction f of the shorter arc; a at 0, b (or -b) at 1.
Quaternion slerp(Quaternion a, Quaternion b, double f);

// The indices of the images with these ids, in this order, or every image in the scene's order
// when `ids` is empty; the fault naming the first id the scene lacks.
struct PathOrder {
    std::vector<std::size_t> indices;
    std::string error;
};
PathOrder pathOrder(const Scene& scene, std::span<const std::uint32_t> ids);

}  // namespace orbitview::viewer
