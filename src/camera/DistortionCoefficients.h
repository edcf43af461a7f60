#pragma once

namespace orbitview {

// The coefficients of a lens distortion, in the order of OpenCV's distortion vectors:
// radial k1, k2; tangential p1, p2; radial k3; rational denominator k4, k5, k6; thin prism
// s1, s2, s3, s4; sensor tilt tauX, tauY in radians. All zero is no distortion.
struct DistortionCoefficients {
    double k1 = 0.0, k2 = 0.0;
    double p1 = 0.0, p2 = 0.0;
    double k3 = 0.0;
    double k4 = 0.0, k5 = 0.0, k6 = 0.0;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    double tauX = 0.0, tauY = 0.0;
};

}  // namespace orbitview
