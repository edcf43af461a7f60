/*
 * Guards the camera arithmetic against any change in rounding. Three cameras are built by
 * different routes, and their world-to-image matrix, GL projection and one border plane are
 * compared with recorded values bit by bit. A maker and its recorded values are tied together only
 * by their shared index, which is also the test parameter. A new case therefore needs an entry in
 * goldenCases, in makers and in the list of parameters, at the same position.
 */
#include <array>
#include <functional>
#include <string>

#include "CameraTestSupport.h"

namespace orbitview::test {
namespace {

// Cameras whose every step rounds, pinned to the last bit. The values were checked against a
// separate scalar transcription of the arithmetic, and must come out the same from every
// compiler that builds the library.
Camera lookAtFlippedSubWindow() {
    // The sub-window is 200 by 150 at offset (37, -12), so it begins 12 rows outside the 641 by
    // 479 image. Its size replaces the full image's size in the border plane.
    Camera camera(Vec3(0.3, -1.7, 9.1), Vec3(0.2, 0.1, -0.4), Vec3(0.1, 1, 0.2));
    camera.setFieldOfViewFlipped(641, 479, 37.5);
    camera.setSubWindow(200, 150, 37, -12);
    return camera;
}

// The two pixel steps differ in length and are not perpendicular, which a look-at camera cannot
// produce. setFieldOfView then replaces the 800 by 600 size.
Camera skewed() {
    Camera camera(Vec3(1.1, 2.3, 7.9), Vec3(-4.3, -2.9, 0.7), Vec3(0.013, 0.0021, -0.0007),
                  Vec3(0.0031, 0.011, 0.0017), 800, 600);
    camera.setFieldOfView(1023, 767, 71.3);
    return camera;
}

Camera skewedOrthographic() {
    // Built on skewed(), so a change to that camera invalidates two sets of recorded values.
    Camera camera = skewed();
    camera.makeOrthographic();
    return camera;
}

// worldToImage is stored row by row and glProjection column by column: the last row of the first,
// elements 12 to 15, reappears as elements 3, 7, 11 and 15 of the second. borderPlane3 is the
// border at image y = height, formed as height * row 3 - row 1 and so positive on the image's side
// for points in front. In the ortho case row 3 is (0, 0, 0, 1), so the normal is row 1 negated and
// d is 767 minus row 1's last element.
struct GoldenCase {
    std::string name;
    std::array<double, 16> worldToImage;
    std::array<double, 16> glProjection;  // zNear 0.37, zFar 215.5
    std::array<double, 4> borderPlane3;   // normal, d
};

const GoldenCase goldenCases[] = {
    {"lookat",
     {{0x1.d45774304b6cap+9, -0x1.1eced1b7eac0dp+5, -0x1.313649fe2ff43p+8, 0x1.306f4d1507daep+11,
       -0x1.7a8e63cf85288p+6, -0x1.b64cb633e3db6p+9, -0x1.a515ab335cee7p+8, 0x1.28416170b7b7ep+11,
       0x0p+0, 0x0p+0, 0x0p+0, 0x1.356cdebc9b5e2p+3, -0x1.52e0eb2d4b262p-7, 0x1.7d3d0892f48bp-3,
       -0x1.f705dd173b8cbp-1, 0x1.2851f8d78e296p+3}},
     {{0x1.2c11cf63f15aep+3, -0x1.40631bde24b1dp+0, -0x1.540b5465026a1p-7, -0x1.52e0eb2d4b262p-7,
       -0x1.16dddcd7e2bcep-1, -0x1.7bf8f96d4bb2fp+3, 0x1.7e8cbef1a2b77p-3, 0x1.7d3d0892f48bp-3,
       -0x1.08ea6c8ee95fap+1, -0x1.28729c6d9e78ap+2, -0x1.f8c0d145ef958p-1, -0x1.f705dd173b8cbp-1,
       0x1.e30866169a6d6p+3, 0x1.6572f8623f43ep+4, 0x1.119e6694bad5bp+3, 0x1.2851f8d78e296p+3}},
     {{0x1.7459e58120d84p+6, 0x1.c442d264458ffp+9, 0x1.11b6f36d8e7c4p+8, -0x1.ea856689a9ae8p+9}}},
    {"skewed",
     {{0x1.0ed332503cf6dp+15, -0x1.8f86b957eb734p+12, -0x1.556c1334871c4p+14, 0x1.2364ba73532dfp+17,
       -0x1.2227c36180ae9p+13, 0x1.77ccab9a8e29fp+15, -0x1.b780a2ea0cc6fp+14, 0x1.dbbe8dad1dd74p+16,
       0x0p+0, 0x0p+0, 0x0p+0, 0x1.a61f99cf71385p+2, -0x1.4be3a3d7c2f53p-4, 0x1.655cce8408c74p-3,
       -0x1.f66f6a9afdff2p-1, 0x1.dc2c773edf8aap+2}},
     {{0x1.0f69f0f73677bp+6, -0x1.8214ebcdf9c1p+4, -0x1.4d07e5735b078p-4, -0x1.4be3a3d7c2f53p-4,
       -0x1.9580273efcd19p+3, 0x1.f50573c78b229p+6, 0x1.66977e8eb8e6dp-3, 0x1.655cce8408c74p-3,
       -0x1.4de7c5eb007f6p+5, -0x1.2175592ed3e14p+6, -0x1.f829da4e765b3p-1, -0x1.f66f6a9afdff2p-1,
       0x1.1c3cf3ffcee26p+8, 0x1.3622ddc64ed4cp+8, 0x1.ae5ec3b2047f7p+2, 0x1.dc2c773edf8aap+2}},
     {{0x1.203693dd8ef6p+13, -0x1.76c0ff56dec46p+15, 0x1.abbdf3494008fp+14,
       -0x1.c573e8c808584p+16}}},
    {"ortho",
     {{0x1.55f04c7e8b89dp+12, -0x1.662975a419d61p+10, -0x1.613ea5bd3bdafp+9, 0x1.3e62fa226ea16p+14,
       -0x1.de23ee30ede44p+9, 0x1.8b0cc3703120dp+12, 0x1.2cb93c5763667p+10, 0x1.adfe3e177b67bp+13,
       0x1.4be3a3d7c2f53p-4, -0x1.655cce8408c75p-3, 0x1.f66f6a9afdff3p-1, -0x1.b066eb7b72928p-1,
       0x0p+0, 0x0p+0, 0x0p+0, 0x1p+0}},
     {{0x1.5645ddf6090c1p+3, -0x1.3f2d0321a9d0cp+1, 0x1.4be3a3d7c2f53p-4, 0x0p+0,
       -0x1.66831669b4432p+1, 0x1.07b5bedfc0ab7p+4, -0x1.655cce8408c75p-3, 0x0p+0,
       -0x1.61970b801be1fp+0, 0x1.917ccf6450a37p+1, 0x0p+0, 0x0p+0, 0x1.36b2a6cc21a9dp+5,
       0x1.17092c73ce348p+5, 0x1.0c7585b1acf6ap-2, 0x1p+0}},
     {{0x1.de23ee30ede44p+9, -0x1.8b0cc3703120dp+12, -0x1.2cb93c5763667p+10,
       -0x1.96063e177b67bp+13}}},
};

class Golden : public ::testing::TestWithParam<int> {};

TEST_P(Golden, MatchesTheRecordedBits) {
    // Must stay in the order of goldenCases.
    const std::function<Camera()> makers[] = {lookAtFlippedSubWindow, skewed, skewedOrthographic};
    const GoldenCase& c = goldenCases[GetParam()];
    const Camera camera = makers[GetParam()]();
    std::array<double, 16> gl;
    // The recorded GL values hold for this zNear and zFar only; the other two results do not
    // depend on them.
    camera.toGLProjection(gl.data(), 0.37, 215.5);
    const Plane plane = camera.borderPlane(3);
    const double planeValues[] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    for (int i = 0; i < 16; ++i) {
        // Comparing bits rather than doubles also tells 0.0 from -0.0, which compare equal as
        // numbers.
        EXPECT_EQ(bitsOf(camera.worldToImage.elements[i]), bitsOf(c.worldToImage[i]))
            << c.name << " worldToImage " << i;
        EXPECT_EQ(bitsOf(gl[i]), bitsOf(c.glProjection[i])) << c.name << " GL " << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bitsOf(planeValues[i]), bitsOf(c.borderPlane3[i])) << c.name << " plane " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Camera, Golden, ::testing::Values(0, 1, 2));

}  // namespace
}  // namespace orbitview::test
