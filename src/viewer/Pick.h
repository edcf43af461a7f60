#pragma once

#include <orbitview/viewer/Scene.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orbitview::viewer {

// What a click picked: a point of the cloud (its index), an image (its index into
// scene.images), or nothing.
struct Selection {
    enum class Kind { none, point, image };
    Kind kind = Kind::none;
    std::size_t index = 0;

    bool operator==(const Selection&) const = default;
};

// One observation of a point's track: the image (its index into scene.images, or -1 when the
// image was left out), the keypoint where the file puts it, and where that image's camera with
// its lens projects the point. The error is the distance between the two in pixels;
// hasKeypoint is false when the file names a keypoint the image does not hold, projected
// false when the point is not in front of the camera.
struct Observation {
    std::uint32_t imageId = 0;
    int image = -1;
    std::uint32_t keypointIndex = 0;
    bool hasKeypoint = false;
    double keypointX = 0, keypointY = 0;
    bool projected = false;
    double projectionX = 0, projectionY = 0;
    double error = 0;
};

// The track of point `point` as the file holds it, observation by observation.
std::vector<Observation> trackOf(const Scene& scene, std::size_t point);

// The mean of the errors of the observations that have a keypoint and a projection; nothing
// when none has.
std::optional<double> meanError(std::span<const Observation> track);

// The index of the point of this id, or of the image of this id.
std::optional<std::size_t> pointWithId(const Scene& scene, std::uint64_t id);
std::optional<std::size_t> imageWithId(const Scene& scene, std::uint32_t id);

// The file's id of a point: its id where the file gives ids, else its index.
std::uint64_t pointId(const Scene& scene, std::size_t point);

// The indices into scene.images of the images that observe the point, in the track's order,
// once each.
std::vector<int> observingImages(const Scene& scene, std::size_t point);

// The orbit view's matrices as GL holds them (column by column) and the window's size: what
// a click is matched against.
struct WindowView {
    std::array<double, 16> modelview{};
    std::array<double, 16> projection{};
    int width = 1, height = 1;
};

// Window coordinates of a world point, GL's: x to the right and y up from the bottom-left
// corner in pixels, z the depth in [0, 1]; nothing when outside the clip volume.
struct WindowPoint {
    double x, y, z;
};
std::optional<WindowPoint> toWindow(const WindowView& view, const Vec3& p);

// How far from the pointer a point or a frustum's line may be drawn and still be picked.
inline constexpr double pickRadius = 5.0;

// The orbit view's pick at the pixel (x, y) from the window's top-left corner: among the
// points drawn on that pixel at this point size, the nearest to the eye; else among those
// drawn within pickRadius of its centre, the nearest to the eye; else, with frusta shown,
// the frustum with a line within pickRadius, its eye the nearest; else nothing. The points
// drawn are those the filters show: points[k] is the cloud's point indices[k], or point k
// when indices is empty.
struct FrustumLines {
    int image;                               // index into scene.images
    std::vector<std::array<Vec3, 2>> lines;  // as drawn
    Vec3 eye;
};
Selection pickInOrbit(std::span<const Vec3> points, std::span<const std::int64_t> indices,
                      const WindowView& view, float pointSize, std::span<const FrustumLines> frusta,
                      int x, int y);

// The look-through view's pick: among the points it draws (their pixel centres xy in window
// pixels from the top-left, their indices), the one on the pixel (x, y), else the one within
// pickRadius nearest to the eye.
Selection pickInLookThrough(const Scene& scene, const Vec3& eye, std::span<const float> xy,
                            std::span<const std::int64_t> indices, float pointSize, int x, int y);

}  // namespace orbitview::viewer
