#pragma once

#include <orbitview/camera/lens/Distortion.h>

#include <cstddef>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <ostream>
#include <vector>

#include "support/Random.h"

namespace orbitview::testing {

// A lens of a test table: OpenCV's distortion vector, and the name a failing case prints.
struct Lens {
    const char* name;
    std::vector<double> coefficients;
    friend void PrintTo(const Lens& lens, std::ostream* os) { *os << lens.name; }
};

// OpenCV's distortion of normalised points: projectPoints of (x, y, 1) with the identity
// camera matrix, no rotation and no translation.
inline std::vector<NormalisedPoint> openCvDistort(const std::vector<double>& coefficients,
                                                  const std::vector<NormalisedPoint>& points) {
    std::vector<cv::Point3d> objects;
    for (const NormalisedPoint& p : points) objects.emplace_back(p.x, p.y, 1.0);
    std::vector<cv::Point2d> projected;
    cv::projectPoints(objects, cv::Vec3d(0, 0, 0), cv::Vec3d(0, 0, 0), cv::Matx33d::eye(),
                      coefficients, projected);
    std::vector<NormalisedPoint> out;
    for (const cv::Point2d& p : projected) out.push_back({p.x, p.y});
    return out;
}

// A random OpenCV distortion vector of the given length; strength 1 is a strong lens
// (|k1| up to 0.5), smaller values milder ones.
inline std::vector<double> randomCoefficients(Random& random, std::size_t count, double strength) {
    // Largest magnitudes of k1, k2, p1, p2, k3, k4, k5, k6, s1..s4, tauX, tauY.
    static constexpr double ranges[14] = {0.5,  0.2,  0.01,  0.01, 0.05,  0.5,  0.2,
                                          0.05, 0.01, 0.002, 0.01, 0.002, 0.05, 0.05};
    std::vector<double> k;
    for (std::size_t i = 0; i < count; ++i) {
        k.push_back(random.uniform(-ranges[i], ranges[i]) * strength);
    }
    return k;
}

}  // namespace orbitview::testing
