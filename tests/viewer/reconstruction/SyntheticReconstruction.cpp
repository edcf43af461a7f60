/*
 * Generates a repeatable point cloud and the posed images that look at it. Points alternate
 * between sphere and cube, and the parallel arrays of the model grow together, with three entries
 * a point in xyz and rgb and one in the others. The fixed eyes and the ring share one look-at
 * helper and one camera helper, so their conventions agree. addRing extends a model already built
 * and numbers its additions from the counts it finds there.
 */
#include "SyntheticReconstruction.h"

#include <orbitview/camera/interop/Quaternion.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/Random.h"

namespace orbitview::test {

namespace {

// Maps 0 to 48, 0.5 to 151 and 1 to 255, so no channel gets near black. The clamp comes before the
// cast because converting an out-of-range double is undefined.
std::uint8_t level(double unit) {
    return static_cast<std::uint8_t>(std::clamp(48.0 + 207.0 * unit, 48.0, 255.0));
}

// World-to-camera pose of an eye looking at the origin with world +z up in the image.
ColmapImage lookingAtOrigin(std::uint32_t id, std::uint32_t camera, const Vec3& eye) {
    // The eye must not be the origin or lie on the z axis: forward or right would then have no
    // length to normalize.
    const Vec3 forward = (-1.0 * eye).normalized();
    const Vec3 right = forward.cross(Vec3(0, 0, 1)).normalized();
    // Already of unit length, as forward and right are perpendicular unit vectors. For an eye at
    // (3, 0, 0), right is (0, 1, 0) and down is (0, 0, -1).
    const Vec3 down = forward.cross(right);
    const Matrix3 r = {right.x, right.y,   right.z,   down.x,   down.y,
                       down.z,  forward.x, forward.y, forward.z};
    ColmapImage image;
    image.id = id;
    image.cameraId = camera;
    image.rotation = quaternionFromRotation(r);
    // Chosen so that the eye maps to the camera's origin. It uses the rotation rebuilt from the
    // quaternion, so that it matches the pose as stored. The eye (3, 0, 0) gives (0, 0, 3): the
    // world origin lies 3 in front.
    image.translation = -1.0 * (rotationFromQuaternion(image.rotation) * eye);
    image.name = "image" + std::to_string(id) + ".png";
    return image;
}

// The count and order of params must fit the model: focal lengths, then centre, then four
// distortion terms for the two OpenCV models.
ColmapCamera camera(std::uint32_t id, ColmapCameraModel model, std::vector<double> params) {
    ColmapCamera c;
    c.id = id;
    c.model = model;
    c.width = 320;
    c.height = 240;
    c.params = std::move(params);
    return c;
}

}  // namespace

ColmapModel syntheticReconstruction(std::size_t points, bool withImages) {
    ColmapModel model;
    // The fixed seed gives the same cloud on each call, and a longer cloud begins with the points
    // of a shorter one.
    testing::Random random(2024);
    ColmapPoints3D& p = model.points;
    for (std::size_t i = 0; i < points; ++i) {
        Vec3 x;
        if (i % 2 == 0) {
            // On the sphere of radius 4, coloured by direction.
            Vec3 d;
            // Rejecting draws outside the unit ball spreads directions evenly instead of crowding
            // them towards the cube's corners. The lower bound avoids normalizing a vector of
            // almost no length.
            do d = random.vec3(-1, 1);
            while (d.length() > 1 || d.length() < 1e-3);
            d = d.normalized();
            x = 4.0 * d;
            p.rgb.insert(p.rgb.end(),
                         {level(0.5 + 0.5 * d.x), level(0.5 + 0.5 * d.y), level(0.5 + 0.5 * d.z)});
        } else {
            // On a face of the cube from -0.8 to 0.8, one colour a face.
            const int face = static_cast<int>(random.next() % 6);
            const double a = random.uniform(-0.8, 0.8), b = random.uniform(-0.8, 0.8);
            // Faces go in pairs by axis, the even one positive: face 3 has y = -0.8, with a and b
            // as x and z.
            const double s = face % 2 == 0 ? 0.8 : -0.8;
            x = face < 2 ? Vec3(s, a, b) : face < 4 ? Vec3(a, s, b) : Vec3(a, b, s);
            static const std::uint8_t colours[6][3] = {{230, 60, 60},  {60, 200, 90},
                                                       {70, 110, 240}, {240, 200, 50},
                                                       {200, 80, 220}, {60, 210, 220}};
            p.rgb.insert(p.rgb.end(), colours[face], colours[face] + 3);
        }
        p.ids.push_back(i + 1);
        p.xyz.insert(p.xyz.end(), {x.x, x.y, x.z});
        p.errors.push_back(0.5);
        p.trackStarts.push_back(0);
    }
    if (!withImages) return model;
    using M = ColmapCameraModel;
    model.cameras = {
        camera(1, M::pinhole, {260, 262, 160.25, 119.5}),
        camera(2, M::opencv, {250, 251, 161, 120.5, -0.25, 0.06, 0.002, -0.001}),
        camera(3, M::opencvFisheye, {95, 95.5, 160, 120, 0.01, -0.002, 0.0, 0.0}),
    };
    const Vec3 eyes[6] = {{2.5, 0.4, 0.6},   {-1.2, 2.3, -0.5}, {0.3, -2.6, 0.9},
                          {-2.4, -0.8, 0.2}, {1.6, 1.9, -0.7},  {-0.6, -1.4, 2.1}};
    // Integer division gives each camera two images in a row: i = 2 and 3 both yield camera 2.
    for (std::uint32_t i = 0; i < 6; ++i)
        model.images.push_back(lookingAtOrigin(i + 1, i / 2 + 1, eyes[i]));
    return model;
}

void addRing(ColmapModel& model, std::uint32_t count, bool opencv) {
    using M = ColmapCameraModel;
    // Ids come from the counts, so those in the model must run from 1 without gaps. After three
    // cameras and six images come camera 4 and image 7.
    const std::uint32_t cameraId = static_cast<std::uint32_t>(model.cameras.size()) + 1;
    std::vector<double> params = {250, 251, 161, 120.5};
    if (opencv) params.insert(params.end(), {-0.25, 0.06, 0.002, -0.001});
    model.cameras.push_back(camera(cameraId, opencv ? M::opencv : M::pinhole, params));
    const std::uint32_t first = static_cast<std::uint32_t>(model.images.size()) + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double a = 2 * std::numbers::pi * i / count;
        // The height waves seven times round the ring but stays within 0.5, so each eye is inside
        // the sphere of radius 4 and off the z axis, as lookingAtOrigin needs.
        const Vec3 eye(3 * std::cos(a), 3 * std::sin(a), 0.5 * std::sin(7 * a));
        model.images.push_back(lookingAtOrigin(first + i, cameraId, eye));
    }
}

}  // namespace orbitview::test
