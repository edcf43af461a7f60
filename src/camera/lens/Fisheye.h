#pragma once

#include <orbitview/camera/lens/LensPoints.h>
#include <orbitview/geometry/Vec3.h>

#include <array>
#include <span>

namespace orbitview {

namespace detail {
struct LensInverseAccess;
}

// The coefficients of a fisheye lens, in the order of OpenCV's fisheye distortion vectors.
struct FisheyeCoefficients {
    double k1 = 0.0, k2 = 0.0, k3 = 0.0, k4 = 0.0;
};

// OpenCV's fisheye lens model. A camera-frame point (X, Y, Z) at the angle
// theta = atan2(r, Z) from the optical axis, r = sqrt(X^2 + Y^2), goes to
//
//   thetaD = theta (1 + k1 theta^2 + k2 theta^4 + k3 theta^6 + k4 theta^8)
//   (xd, yd) = (thetaD / r) (X, Y)
//
// and K takes (xd, yd) to pixels. For a point in front of the camera this is OpenCV's model
// of the normalised point (X / Z, Y / Z). Beyond it, where OpenCV's division by Z mirrors the
// point, the angle keeps its meaning: the lens sees up to validAngle() from the axis, also
// past 90 degrees. On the axis, r = 0, the point goes to (0, 0) in front and has no image
// behind (NaN). theta and r come from the library's own atan2 and sqrt(X^2 + Y^2), within 2
// ulp of the C library's, so that every compiler, C library and vector build gives the same
// bits.
//
// validAngle() is where dthetaD/dtheta first reaches zero, or pi: up to it thetaD increases,
// so the lens is one to one there. In view (inView) means within that angle, whatever the sign
// of Z; a point beyond it still gets the model's pixel, which a point in view shares.
class Fisheye {
  public:
    // The largest residual |distorted point of the result - given point| of a valid inverse,
    // in normalised units, wherever the lens's own rounding is less (see inverseResidualBound).
    static constexpr double inverseTolerance = 1e-13;

    Fisheye() : Fisheye(FisheyeCoefficients{}) {}
    explicit Fisheye(const FisheyeCoefficients& coefficients);

    // From OpenCV's fisheye distortion vector of exactly 4 values. Any other count gives a lens
    // whose coefficients are all NaN (isFinite() is false): it sees nothing.
    static Fisheye fromOpenCV(std::span<const double> coefficients);

    const FisheyeCoefficients& coefficients() const { return coefficients_; }
    std::array<double, 4> toOpenCV() const;
    bool isFinite() const;

    // The angle from the optical axis up to which the lens is one to one, in radians: at most
    // pi; NaN for non-finite coefficients.
    double validAngle() const { return validAngle_; }
    // thetaD of theta, and its derivative.
    double distortAngle(double theta) const;
    double angleSlope(double theta) const;

    // The normalised forms, for points in front of the camera (theta = atan(r) below 90
    // degrees), as for Distortion: distort, its Jacobian, and the inverse, valid only where the
    // angle is below both validAngle() and 90 degrees and the residual is within the tolerance.
    NormalisedPoint distort(NormalisedPoint undistorted) const;
    DistortionJacobian jacobian(NormalisedPoint undistorted) const;
    UndistortedPoint undistort(NormalisedPoint distorted) const;
    void distort(std::span<const NormalisedPoint> undistorted,
                 std::span<NormalisedPoint> out) const;
    void undistort(std::span<const NormalisedPoint> distorted,
                   std::span<UndistortedPoint> out) const;

    // The lens's part in a LensCamera: the distorted point of a camera-frame point, whether it
    // is within the valid angle, and the unit direction the lens sees at a distorted point.
    NormalisedPoint project(const Vec3& cameraPoint) const;
    bool inView(const Vec3& cameraPoint) const;
    LensDirection unproject(NormalisedPoint distorted) const;
    // The same, also giving project of the result's direction, which the inverse computes to
    // check itself (LensCamera then need not compute it again); set only when valid.
    LensDirection unproject(NormalisedPoint distorted, NormalisedPoint& image) const;

    // The largest residual of a valid unproject whose angle from the axis is theta and whose
    // distorted radius is distortedRadius: inverseTolerance, or eight roundings of what
    // project's arithmetic rounds where that is more, thetaD's slope times the angle, thetaD's
    // terms and the radius, which is where the slope is steep, towards 180 degrees on a lens
    // that sees that far. A residual that size moves the angle by a few of its ulps.
    double inverseResidualBound(double theta, double distortedRadius) const;

  private:
    friend struct detail::LensInverseAccess;

    // theta in [0, validAngle] with distortAngle(theta) = distortedRadius, or NaN.
    double undistortAngle(double distortedRadius) const;
    double firstGuess(double distortedRadius, double high) const;
    // The angle theta of a distorted radius, between two entries of the theta table; NaN
    // outside it.
    double thetaGuess(double distortedRadius) const;
    // The inverse through unproject, bracketed, for what the Newton steps of
    // detail/LensInverse.h do not settle.
    UndistortedPoint undistortBracketed(NormalisedPoint distorted) const;

    FisheyeCoefficients coefficients_;
    double validAngle_;
    // A bound on |thetaD''| over [0, validAngle], for when a Newton step has converged.
    double curvatureBound_;
    // theta at angleSteps equal steps of thetaD over [0, thetaD(validAngle)], and the steps per
    // unit of thetaD (0 until filled): the inverse's first guess, between two of them.
    static constexpr int angleSteps = 32;
    std::array<double, angleSteps + 1> angleTable_;
    double tableScale_;
    // theta at thetaSteps equal steps of thetaD over [0, thetaD(min(validAngle, pi/2))] and
    // the steps per unit of thetaD, the first guess of the Newton steps; and the largest
    // undistorted radius they may answer, within the valid angle (infinite where that is 90
    // degrees or more).
    static constexpr int thetaSteps = 128;
    std::array<double, thetaSteps + 1> thetaTable_;
    double thetaScale_;
    double radiusLimit_;
    // A distorted radius beyond it has its preimage at 90 degrees or more: no normalised point.
    double frontEdge_;
};

}  // namespace orbitview
