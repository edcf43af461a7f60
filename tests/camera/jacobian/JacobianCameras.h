#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

// The cameras the Jacobian tests hold to their references: every lens of the list with strong
// coefficients, some at a special value of a parameter (no tilt, k = 0, omega = 0), and how
// far from the axis each sees.
namespace orbitview::testing {

struct JacobianCase {
    std::string name;
    AnyCamera camera;
    double maxAngle;  // the points are sampled up to this angle from the optical axis
};

inline Pinhole jacobianPinhole() {
    Pinhole p;
    p.intrinsics = {520.0, 505.0, 321.5, 243.25, 1.5};
    p.rotation = rotationFromRodrigues(Vec3(0.3, -0.2, 0.25));
    p.translation = Vec3(0.1, -0.2, 0.3);
    return p;
}

// Up to 95 percent of the lens's valid angle, at most maxAngle.
template <class Lens>
double within(const Lens& lens, double maxAngle) {
    return std::fmin(0.95 * lens.validAngle(), maxAngle);
}

inline std::vector<JacobianCase> jacobianCases() {
    const Pinhole p = jacobianPinhole();
    const double pi = std::numbers::pi;
    std::vector<JacobianCase> cases;
    const auto lensCase = [&](std::string name, auto camera, double angle) {
        cases.push_back({std::move(name), AnyCamera(camera), angle});
    };
    cases.push_back({"no lens", AnyCamera(cameraFromPinhole(p, 640, 480)), 1.2});
    const DistortionCoefficients tilted{0.4,  -0.25, 0.01,  -0.02, 0.08,   0.3,  -0.1,
                                        0.05, 0.01,  -0.02, 0.015, -0.005, 0.05, -0.03};
    const Distortion strong(tilted);
    lensCase("distortion, every coefficient", DistortedPinhole(p, strong, 640, 480),
             std::atan(0.9 * strong.validRadius()));
    DistortionCoefficients flat = tilted;
    flat.tauX = flat.tauY = 0.0;
    const Distortion untilted(flat);
    lensCase("distortion, no tilt", DistortedPinhole(p, untilted, 640, 480),
             std::atan(0.9 * untilted.validRadius()));
    const Fisheye wide(FisheyeCoefficients{0.05, -0.01, 0.002, -0.0003});
    lensCase("fisheye past 90 degrees", FisheyeCamera(p, wide, 640, 480), within(wide, pi));
    const ThinPrismFisheye prism({0.04, -0.006, 0.003, -0.002, 0.0005, -0.00003, 0.004, -0.003});
    lensCase("thin prism fisheye", ThinPrismFisheyeCamera(p, prism, 640, 480), within(prism, pi));
    const RadTanThinPrismFisheye radTan({0.03, -0.004, 0.0004, -0.00002, 0.000001, -0.00000005,
                                         0.002, -0.003, 0.004, -0.001, -0.002, 0.0005});
    lensCase("radial-tangential thin prism fisheye",
             RadTanThinPrismFisheyeCamera(p, radTan, 640, 480), within(radTan, pi));
    for (const double k : {-0.3, 0.0, 0.15}) {
        const Division division({k});
        lensCase("division, k = " + std::to_string(k), DivisionCamera(p, division, 640, 480),
                 within(division, pi));
    }
    for (const auto& [alpha, beta] : {std::pair{0.65, 1.2}, std::pair{0.3, 0.8}}) {
        const Eucm eucm({alpha, beta});
        lensCase("eucm, alpha = " + std::to_string(alpha), EucmCamera(p, eucm, 640, 480),
                 within(eucm, pi));
    }
    for (const double omega : {0.9, 0.0}) {
        const Fov fov({omega});
        lensCase("fov, omega = " + std::to_string(omega), FovCamera(p, fov, 640, 480),
                 within(fov, pi));
    }
    lensCase("equirectangular", EquirectangularCamera(p, Equirectangular(), 2000, 1000), 0.95 * pi);
    return cases;
}

// Camera-frame points at angles up to maxAngle from the axis, all around it, at several
// depths, and one on the axis; turned into the world through the camera's pose.
inline std::vector<Vec3> jacobianPoints(const Pinhole& pose, double maxAngle) {
    std::vector<Vec3> points;
    const Matrix3 back = pose.rotation.transposed();
    const auto add = [&](const Vec3& camera) {
        points.push_back(back * (camera - pose.translation));
    };
    add(Vec3(0.0, 0.0, 2.0));
    for (int a = 1; a <= 6; ++a) {
        const double theta = maxAngle * a / 6.0;
        for (int b = 0; b < 5; ++b) {
            const double phi = 0.3 + 2.0 * std::numbers::pi * b / 5.0;
            const double range = 0.7 + 0.9 * b;
            add(Vec3(range * std::sin(theta) * std::cos(phi),
                     range * std::sin(theta) * std::sin(phi), range * std::cos(theta)));
        }
    }
    return points;
}

}  // namespace orbitview::testing
