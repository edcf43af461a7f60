#include <orbitview/camera/detail/PolynomialRoots.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensForward.h>
#include <orbitview/camera/lens/detail/LensInverse.h>
#include <orbitview/camera/lens/detail/QuietNaN.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace orbitview {

namespace {

using detail::nan;
constexpr int maxIterations = 200;

double squaredNorm(double x, double y) { return x * x + y * y; }

// thetaD increases while its derivative 1 + 3 k1 u + 5 k2 u^2 + 7 k3 u^3 + 9 k4 u^4, in
// u = theta^2, is positive.
double validAngleOf(const FisheyeCoefficients& c) {
    const detail::Polynomial slope{{1.0, 3.0 * c.k1, 5.0 * c.k2, 7.0 * c.k3, 9.0 * c.k4}};
    const double halfTurn = std::numbers::pi * std::numbers::pi;
    const double u = detail::firstNonPositive(slope, halfTurn);
    return u == halfTurn ? std::numbers::pi : std::sqrt(u);
}

// thetaD'' = 6 k1 theta + 20 k2 theta^3 + 42 k3 theta^5 + 72 k4 theta^7, term by term at its
// largest on [0, theta].
double curvatureBoundOf(const FisheyeCoefficients& c, double theta) {
    const double t2 = theta * theta;
    return theta * (6.0 * std::fabs(c.k1) +
                    t2 * (20.0 * std::fabs(c.k2) +
                          t2 * (42.0 * std::fabs(c.k3) + t2 * (72.0 * std::fabs(c.k4)))));
}

}  // namespace

Fisheye::Fisheye(const FisheyeCoefficients& coefficients)
    : coefficients_(coefficients),
      validAngle_(nan),
      curvatureBound_(nan),
      angleTable_{},
      tableScale_(0.0),
      thetaTable_{},
      thetaScale_(0.0),
      radiusLimit_(nan),
      frontEdge_(nan) {
    if (!isFinite()) return;
    validAngle_ = validAngleOf(coefficients_);
    curvatureBound_ = curvatureBoundOf(coefficients_, validAngle_);
    const double top = distortAngle(validAngle_);
    for (int i = 0; i <= angleSteps; ++i) angleTable_[i] = undistortAngle(top * i / angleSteps);
    if (top > 0.0) tableScale_ = angleSteps / top;
    const double halfPi = 0.5 * std::numbers::pi;
    const double thetaTop = distortAngle(std::fmin(validAngle_, halfPi));
    for (int i = 0; i <= thetaSteps; ++i) {
        thetaTable_[i] = undistortAngle(thetaTop * i / thetaSteps);
    }
    if (thetaTop > 0.0) thetaScale_ = thetaSteps / thetaTop;
    radiusLimit_ = validAngle_ >= halfPi ? std::numeric_limits<double>::infinity()
                                         : std::tan(validAngle_) * (1.0 - 1e-9);
    frontEdge_ = distortAngle(std::fmin(validAngle_, 0.5 * std::numbers::pi)) + 1e-9;
}

Fisheye Fisheye::fromOpenCV(std::span<const double> coefficients) {
    if (coefficients.size() != 4) return Fisheye(FisheyeCoefficients{nan, nan, nan, nan});
    return Fisheye(
        FisheyeCoefficients{coefficients[0], coefficients[1], coefficients[2], coefficients[3]});
}

std::array<double, 4> Fisheye::toOpenCV() const {
    const FisheyeCoefficients& c = coefficients_;
    return {c.k1, c.k2, c.k3, c.k4};
}

bool Fisheye::isFinite() const {
    for (const double value : toOpenCV()) {
        if (!std::isfinite(value)) return false;
    }
    return true;
}

double Fisheye::distortAngle(double theta) const {
    return detail::distortAngle<detail::ScalarMath>(coefficients_, theta);
}

double Fisheye::angleSlope(double theta) const {
    return detail::angleSlope<detail::ScalarMath>(coefficients_, theta);
}

NormalisedPoint Fisheye::project(const Vec3& p) const {
    NormalisedPoint d;
    detail::lensProject<detail::ScalarMath>(coefficients_, p.x, p.y, p.z, d.x, d.y);
    return d;
}

bool Fisheye::inView(const Vec3& p) const {
    if (!orbitview::isFinite(p)) return false;
    const double r = detail::norm<detail::ScalarMath>(p.x, p.y);
    if (r == 0.0) return p.z > 0.0 && validAngle_ >= 0.0;
    return detail::atan2<detail::ScalarMath>(r, p.z) <= validAngle_;
}

// Between two entries of the table, by a straight line; before it is filled, or where the line
// leaves the bracket, the radius itself or the bracket's middle.
double Fisheye::firstGuess(double distortedRadius, double high) const {
    const double x = distortedRadius * tableScale_;
    if (x < angleSteps) {
        const int i = static_cast<int>(x);
        const double guess = angleTable_[i] + (angleTable_[i + 1] - angleTable_[i]) * (x - i);
        if (guess > 0.0 && guess < high) return guess;
    }
    return distortedRadius < high ? distortedRadius : 0.5 * high;
}

double Fisheye::thetaGuess(double distortedRadius) const {
    const double x = distortedRadius * thetaScale_;
    if (!(x >= 0.0 && x < thetaSteps)) return nan;
    const int i = static_cast<int>(x);
    return thetaTable_[i] + (thetaTable_[i + 1] - thetaTable_[i]) * (x - i);
}

double Fisheye::undistortAngle(double distortedRadius) const {
    double low = 0.0;
    double high = validAngle_;
    if (!(distortedRadius >= 0.0) || !(high >= 0.0)) return nan;
    // thetaD increases on [0, validAngle]: a radius beyond its end has no preimage there.
    const auto thetaD = [this](double t) {
        return detail::distortAngle<detail::ScalarMath>(coefficients_, t);
    };
    const double edge = thetaD(high) - distortedRadius;
    if (edge < 0.0) return -edge <= inverseTolerance ? high : nan;
    if (edge == 0.0) return high;
    double theta = firstGuess(distortedRadius, high);
    for (int i = 0; i < maxIterations; ++i) {
        const double value = thetaD(theta) - distortedRadius;
        if (value == 0.0) return theta;
        // Chosen without a branch: the sign of the residual is as good as random.
        low = value < 0.0 ? theta : low;
        high = value < 0.0 ? high : theta;
        const double step = value / detail::angleSlope<detail::ScalarMath>(coefficients_, theta);
        double next = theta - step;
        if (!(next > low && next < high)) {
            next = low + 0.5 * (high - low);
        } else if (0.5 * curvatureBound_ * (step * step) <= 0x1p-57) {
            // The residual at next is thetaD''(xi) step^2 / 2 for some xi between theta and
            // next: a hundredth of the tolerance at most, so no further step is needed.
            return next;
        }
        if (next == theta || high - low <= 4 * std::numeric_limits<double>::epsilon() * high) {
            return next;
        }
        theta = next;
    }
    return theta;
}

LensDirection Fisheye::unproject(NormalisedPoint distorted) const {
    NormalisedPoint image;
    return unproject(distorted, image);
}

LensDirection Fisheye::unproject(NormalisedPoint distorted, NormalisedPoint& image) const {
    const LensDirection invalid{Vec3(nan, nan, nan), false};
    const double rho = std::hypot(distorted.x, distorted.y);
    if (!std::isfinite(rho) || !(validAngle_ >= 0.0)) return invalid;
    if (rho == 0.0) {
        const Vec3 axis(0.0, 0.0, 1.0);
        image = project(axis);
        return LensDirection{axis, true};
    }
    const double theta = undistortAngle(rho);
    if (!(theta >= 0.0)) return invalid;
    const double sine = std::sin(theta);
    const Vec3 direction(sine * (distorted.x / rho), sine * (distorted.y / rho), std::cos(theta));
    const NormalisedPoint back = project(direction);
    const double dx = back.x - distorted.x, dy = back.y - distorted.y;
    if (!(squaredNorm(dx, dy) <= inverseTolerance * inverseTolerance)) {
        // Scaled first: the bound of a point far out can square to infinity.
        const double bound = inverseResidualBound(theta, rho);
        if (!(squaredNorm(dx / bound, dy / bound) <= 1.0)) return invalid;
    }
    image = back;
    return LensDirection{direction, true};
}

// project of a direction rounds its angle to within a few ulps: the direction's own
// rounding and atan2's. thetaD moves by its slope times that, and its terms and the scale
// thetaD / r by a few roundings of their size. Near the image circle's edge of a lens that
// sees close to 180 degrees the slope is steep and that is more than inverseTolerance; a
// residual within it is then rounding, so the angle found is the preimage to rounding.
double Fisheye::inverseResidualBound(double theta, double distortedRadius) const {
    const FisheyeCoefficients& c = coefficients_;
    const double u = theta * theta;
    const double terms =
        theta * (1.0 + u * (std::fabs(c.k1) +
                            u * (std::fabs(c.k2) + u * (std::fabs(c.k3) + u * std::fabs(c.k4)))));
    const double slope = std::fabs(angleSlope(theta));
    const double rounding = 8.0 * std::numeric_limits<double>::epsilon() *
                            (slope * std::fmax(theta, 1.0) + terms + distortedRadius);
    return std::fmax(inverseTolerance, rounding);
}

NormalisedPoint Fisheye::distort(NormalisedPoint undistorted) const {
    return project(Vec3(undistorted.x, undistorted.y, 1.0));
}

DistortionJacobian Fisheye::jacobian(NormalisedPoint undistorted) const {
    const double a = undistorted.x, b = undistorted.y;
    const double r = std::hypot(a, b);
    if (r == 0.0) return {1.0, 0.0, 0.0, 1.0};
    const double theta = std::atan(r);
    const double thetaD = distortAngle(theta);
    // d = s(r) (a, b) with s = thetaD / r: J = s I + r s'(r) u u^T, u = (a, b) / r, where
    // r s'(r) = (thetaD'(theta) theta'(r) r - thetaD) / r and theta'(r) = 1 / (1 + r^2).
    const double s = thetaD / r;
    const double q = (angleSlope(theta) * (r / (1.0 + r * r)) - thetaD) / r;
    const double ua = a / r, ub = b / r;
    return {s + q * (ua * ua), q * (ua * ub), q * (ua * ub), s + q * (ub * ub)};
}

// The Newton steps of detail/LensInverse.h, as every batch build takes them, or the bracketed
// inverse.
UndistortedPoint Fisheye::undistort(NormalisedPoint distorted) const {
    return detail::undistortOne(*this, distorted);
}

UndistortedPoint Fisheye::undistortBracketed(NormalisedPoint distorted) const {
    const UndistortedPoint invalid{nan, nan, false};
    // Past the front edge the preimage lies at 90 degrees or more (and before the valid angle
    // is known, nowhere): no normalised point.
    if (!(detail::norm<detail::ScalarMath>(distorted.x, distorted.y) <= frontEdge_)) {
        return invalid;
    }
    const LensDirection d = unproject(distorted);
    if (!d.valid || !(d.direction.z > 0.0)) return invalid;
    const NormalisedPoint u{d.direction.x / d.direction.z, d.direction.y / d.direction.z};
    const NormalisedPoint back = distort(u);
    if (!(squaredNorm(back.x - distorted.x, back.y - distorted.y) <=
          inverseTolerance * inverseTolerance)) {
        return invalid;
    }
    return UndistortedPoint{u.x, u.y, true};
}

void Fisheye::distort(std::span<const NormalisedPoint> undistorted,
                      std::span<NormalisedPoint> out) const {
    const std::size_t n = undistorted.size() < out.size() ? undistorted.size() : out.size();
    for (std::size_t i = 0; i < n; ++i) out[i] = distort(undistorted[i]);
}

void Fisheye::undistort(std::span<const NormalisedPoint> distorted,
                        std::span<UndistortedPoint> out) const {
    const std::size_t n = distorted.size() < out.size() ? distorted.size() : out.size();
    detail::selectedLensInverse().fisheye(*this, distorted.data(), out.data(), n);
}

}  // namespace orbitview
