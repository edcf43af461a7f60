#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <ostream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace orbitview::test {

// Source cameras of every kind of lens, mild and strong, sharing one pose.
struct NamedCamera {
    std::string name;
    AnyCamera camera;
};

inline void PrintTo(const NamedCamera& c, std::ostream* out) { *out << c.name; }

inline Pinhole testPinhole(double f, double cx, double cy) {
    return Pinhole{{f, f * 1.01, cx, cy, 0.0},
                   rotationFromRodrigues(Vec3(0.1, -0.2, 0.05)),
                   Vec3(0.3, -0.1, 2.0)};
}

// The camera's pinhole: its K and pose.
inline Pinhole pinholeOf(const AnyCamera& camera) {
    return std::visit(
        [](const auto& c) {
            if constexpr (std::is_same_v<std::decay_t<decltype(c)>, Camera>)
                return toPinhole(c);
            else
                return c.pinhole();
        },
        camera);
}

inline std::vector<NamedCamera> sourceCameras() {
    const Pinhole p = testPinhole(300.0, 161.3, 118.7);
    auto opencv = [&](DistortionCoefficients c) {
        return AnyCamera(DistortedPinhole(p, Distortion(c), 320, 240));
    };
    auto fisheye = [&](FisheyeCoefficients c, double f) {
        Pinhole q = p;
        q.intrinsics.fx = f;
        q.intrinsics.fy = f;
        return AnyCamera(FisheyeCamera(q, Fisheye(c), 320, 240));
    };
    DistortionCoefficients mild;
    mild.k1 = -0.12;
    mild.k2 = 0.03;
    mild.p1 = 0.001;
    mild.p2 = -0.0007;
    DistortionCoefficients barrel;  // folds inside the image: its valid radius cuts the corners
    barrel.k1 = -0.9;
    DistortionCoefficients pincushion;
    pincushion.k1 = 0.5;
    pincushion.k2 = 0.2;
    DistortionCoefficients rational;
    rational.k1 = 0.3;
    rational.k4 = 0.6;
    rational.p1 = 0.002;
    return {
        {"pinhole", AnyCamera(cameraFromPinhole(p, 320, 240))},
        {"mild", opencv(mild)},
        {"barrel", opencv(barrel)},
        {"pincushion", opencv(pincushion)},
        {"rational", opencv(rational)},
        {"fisheye", fisheye({0.05, -0.01, 0.002, 0.0}, 160.0)},
        // Sees past 80 degrees from its axis, where no pinhole image is kept.
        {"fisheyeWide", fisheye({-0.02, 0.0, 0.0, 0.0}, 70.0)},
    };
}

}  // namespace orbitview::test
