#pragma once

#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Matrix3.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <cstddef>
#include <span>

namespace orbitview {

namespace detail {
struct LensInverseAccess;
}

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

// A lens distortion in normalised camera coordinates. An undistorted point (x, y), with
// s = x^2 + y^2, goes to
//
//   radial = (1 + k1 s + k2 s^2 + k3 s^3) / (1 + k4 s + k5 s^2 + k6 s^3)
//   xd = x radial + 2 p1 x y + p2 (s + 2 x^2) + s1 s + s2 s^2
//   yd = y radial + p1 (s + 2 y^2) + 2 p2 x y + s3 s + s4 s^2
//
// and then, when tauX or tauY is not zero, through the projective map of a sensor tilted by
// tauX about the x axis and tauY about the y axis.
//
// The valid region is the disk about the axis where the distortion is one to one: its radius
// is the smaller of where the radial map r -> r * radial(r^2) stops increasing or its
// denominator stops being positive, and the radius of the largest disk on which the
// Jacobian's determinant stays positive (and, for a tilted sensor, the distorted point stays
// in front of it). Tangential and prism terms can fold the plane before the radial map turns
// over, so for a lens with them the valid radius can be smaller than the radial map's alone;
// a purely radial lens keeps orientation wherever its radial map increases. Inside the disk
// nothing is folded over: undistort finds the undistorted point of every distorted point of
// it, and only ever returns points inside it. Both limits are found without a step that a
// narrow fold could slip through: see docs/camera.md.
//
// As a lens of LensCamera, it sees a camera-frame point (X, Y, Z) at distort((X / Z, Y / Z)),
// and a point is in view where Z > 0 and (X / Z, Y / Z) lies inside the valid radius.
class Distortion {
  public:
    // The largest residual |distort(undistort(p)) - p| of a result reported valid, wherever
    // the doubles next to the undistorted point land closer together than that: see
    // inverseResidualBound.
    static constexpr double inverseTolerance = 1e-13;

    // The lengths of OpenCV's distortion vectors, each a prefix of toOpenCV()'s order.
    static constexpr std::array<std::size_t, 6> openCVCounts{0, 4, 5, 8, 12, 14};
    static constexpr bool isOpenCVCount(std::size_t count) {
        for (const std::size_t n : openCVCounts) {
            if (n == count) return true;
        }
        return false;
    }

    // No distortion.
    Distortion() : Distortion(DistortionCoefficients{}) {}
    explicit Distortion(const DistortionCoefficients& coefficients);

    // From an OpenCV distortion vector of one of openCVCounts values, in its order (missing
    // values are zero). Any other count gives a distortion whose coefficients are all NaN: it
    // distorts every point to NaN, and undistorts none (isFinite() is false).
    static Distortion fromOpenCV(std::span<const double> coefficients);

    const DistortionCoefficients& coefficients() const { return coefficients_; }
    // The fourteen coefficients in OpenCV's order.
    std::array<double, 14> toOpenCV() const;
    // Every coefficient finite.
    bool isFinite() const;

    // The radius sqrt(x^2 + y^2) of the valid region, where the distortion is one to one;
    // infinity where it never folds (checked up to radius 1e6), NaN for non-finite
    // coefficients.
    double validRadius() const { return validRadius_; }
    bool withinValidRadius(NormalisedPoint undistorted) const;

    NormalisedPoint distort(NormalisedPoint undistorted) const;
    // The projective map of the tilted sensor, applied to (xd, yd, 1) when tauX or tauY is not
    // zero.
    const Matrix3& tiltMatrix() const { return tilt_; }
    DistortionJacobian jacobian(NormalisedPoint undistorted) const;

    // The undistorted point that distort takes to the given one, by damped Newton iteration,
    // then full Newton steps while they shrink where that result is refused (next to a pole,
    // where the steep direction's rounding hides the soft direction's residual from the
    // damping). Valid only when the point lies inside the valid radius (where the distortion
    // keeps orientation) and the residual is at most inverseResidualBound.
    UndistortedPoint undistort(NormalisedPoint distorted) const;

    // The largest residual of a valid result of undistort: inverseTolerance, or eight
    // roundings of the distorted point and of the Jacobian times the undistorted point where
    // that is more, which is where a steep distortion (next to a pole of the rational factor,
    // or far out) moves the distorted point by more than inverseTolerance between
    // neighbouring doubles of the undistorted one. Within a focal length or so of the axis of
    // an ordinary lens it is inverseTolerance. A residual beyond inverseTolerance is accepted
    // only when the Newton step that would still correct the undistorted point is within
    // 32 roundings of it in each coordinate: the point is then right to rounding.
    double inverseResidualBound(NormalisedPoint undistorted, NormalisedPoint distorted) const;

    // The lens's part in a LensCamera: the distorted point of a camera-frame point, whether it
    // is in view, and the direction (x, y, 1) of undistort's point.
    NormalisedPoint project(const Vec3& cameraPoint) const {
        return distort({cameraPoint.x / cameraPoint.z, cameraPoint.y / cameraPoint.z});
    }
    bool inView(const Vec3& cameraPoint) const {
        return cameraPoint.z > 0.0 &&
               withinValidRadius({cameraPoint.x / cameraPoint.z, cameraPoint.y / cameraPoint.z});
    }
    LensDirection unproject(NormalisedPoint distorted) const {
        const UndistortedPoint u = undistort(distorted);
        return {Vec3(u.x, u.y, u.valid ? 1.0 : u.x), u.valid};
    }

    // distort and undistort of every point, as many as both spans hold; nothing allocated.
    void distort(std::span<const NormalisedPoint> undistorted,
                 std::span<NormalisedPoint> out) const;
    void undistort(std::span<const NormalisedPoint> distorted,
                   std::span<UndistortedPoint> out) const;

  private:
    friend struct detail::LensInverseAccess;

    // The undistorted radius over the distorted one of the radial map alone, between two
    // entries of the radius table; NaN outside it.
    double radiusGuess(double distortedRadius) const;
    // The damped Newton inverse from the radial start, then the fixed-point start, then through
    // the radial map, for what the Newton steps of detail/LensInverse.h do not settle.
    UndistortedPoint undistortDamped(NormalisedPoint distorted) const;
    // No tangential or prism terms: every point moves along its own ray.
    bool isRadial() const;
    NormalisedPoint distortWithoutTilt(double x, double y) const;
    DistortionJacobian jacobianWithoutTilt(double x, double y) const;
    NormalisedPoint tilt(NormalisedPoint p) const;
    DistortionJacobian tiltJacobian(NormalisedPoint p) const;
    bool untilt(NormalisedPoint p, NormalisedPoint& untilted) const;
    double radialInverse(double distortedRadius) const;
    void fillRadiusTable();
    NormalisedPoint fixedPointStart(NormalisedPoint target) const;
    // Where the damped Newton iterations stand: the point, its distorted image, and the
    // squared residual to the target.
    struct NewtonIterate {
        double x, y;
        NormalisedPoint at;
        double residual;
    };
    NewtonIterate newtonIterate(NormalisedPoint start, NormalisedPoint target) const;
    bool newtonStep(const NewtonIterate& it, NormalisedPoint target, double& stepX,
                    double& stepY) const;
    bool tryMove(NewtonIterate& it, double nx, double ny, NormalisedPoint target) const;
    NormalisedPoint newton(NormalisedPoint start, NormalisedPoint target) const;
    NormalisedPoint newtonThroughRadial(NormalisedPoint start, NormalisedPoint target) const;
    NormalisedPoint polishThroughTilt(NormalisedPoint start, NormalisedPoint distorted) const;
    NormalisedPoint polishBySteps(NormalisedPoint start, NormalisedPoint distorted) const;
    bool isInverseOrPolished(NormalisedPoint& undistorted, NormalisedPoint distorted) const;
    bool isInverse(NormalisedPoint undistorted, NormalisedPoint distorted) const;

    DistortionCoefficients coefficients_;
    double validRadius_;
    double validSquaredRadius_;
    bool tilted_;
    Matrix3 tilt_;         // applied to (xd, yd, 1)
    Matrix3 inverseTilt_;  // its adjugate: the inverse up to scale
    // radialInverse(rho) / rho at radiusSteps equal steps of rho up to the radial map of nearly
    // the valid radius (at most 4), and the steps per unit of rho: the Newton steps' start.
    static constexpr int radiusSteps = 128;
    std::array<double, radiusSteps + 1> radiusTable_;
    double radiusScale_;
};

}  // namespace orbitview
