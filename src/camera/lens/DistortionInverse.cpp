#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/detail/DistortionRadial.h>
#include <orbitview/camera/lens/detail/LensInverse.h>

#include <cmath>
#include <limits>

namespace orbitview {

namespace {

constexpr int maxIterations = 100;
constexpr int maxHalvings = 60;

double radialMap(const DistortionCoefficients& c, double r) {
    const detail::RadialTerms t = detail::radialTerms(c, r * r);
    return r * (t.numerator / t.denominator);
}

double squaredNorm(double x, double y) { return x * x + y * y; }

}  // namespace

// The radius in [0, valid radius] that the radial map alone takes to distortedRadius, or the
// valid radius when the map never gets that far: the starting point of the Newton iteration.
// The radial map increases on that range, so bisection with Newton steps finds it. The map
// is evaluated inside the range only: at its end it may sit on a pole.
double Distortion::radialInverse(double distortedRadius) const {
    const DistortionCoefficients& c = coefficients_;
    double low = 0.0;
    double high = validRadius_;
    if (std::isinf(high)) {
        high = distortedRadius > 1.0 ? distortedRadius : 1.0;
        for (int i = 0; i < 64 && radialMap(c, high) < distortedRadius; ++i) high = 2.0 * high;
        if (!(radialMap(c, high) >= distortedRadius)) return high;
    }
    double r = distortedRadius < high ? distortedRadius : 0.5 * high;
    for (int i = 0; i < maxIterations; ++i) {
        const double value = radialMap(c, r) - distortedRadius;
        if (value == 0.0) return r;
        if (value < 0.0) {
            low = r;
        } else {
            high = r;
        }
        const detail::RadialTerms t = detail::radialTerms(c, r * r);
        const double slope =
            t.numerator / t.denominator +
            2.0 * r * r *
                ((t.numeratorSlope * t.denominator - t.numerator * t.denominatorSlope) /
                 (t.denominator * t.denominator));
        double next = r - value / slope;
        if (!(next > low && next < high)) next = low + 0.5 * (high - low);
        if (next == r || high - low <= 4 * std::numeric_limits<double>::epsilon() * high) {
            return next;
        }
        r = next;
    }
    return r;
}

// Damped Newton iteration toward target from start: halved steps, kept inside the valid
// radius, until the residual is below the tolerance, then full steps while they still reduce
// it. Returns where it stops.
NormalisedPoint Distortion::newton(NormalisedPoint start, NormalisedPoint target) const {
    NewtonIterate it = newtonIterate(start, target);
    const double tolerance = inverseTolerance * inverseTolerance;
    for (int i = 0; i < maxIterations && it.residual > 0.0; ++i) {
        double stepX, stepY;
        if (!newtonStep(it, target, stepX, stepY)) break;
        const int halvings = it.residual <= tolerance ? 1 : maxHalvings;
        bool improved = false;
        double fraction = 1.0;
        for (int h = 0; h < halvings && !improved; ++h, fraction = 0.5 * fraction) {
            improved = tryMove(it, it.x + fraction * stepX, it.y + fraction * stepY, target);
        }
        if (!improved) break;
    }
    return {it.x, it.y};
}

Distortion::NewtonIterate Distortion::newtonIterate(NormalisedPoint start,
                                                    NormalisedPoint target) const {
    const NormalisedPoint at = distortWithoutTilt(start.x, start.y);
    return {start.x, start.y, at, squaredNorm(at.x - target.x, at.y - target.y)};
}

// The full Newton step of the untilted distortion toward target; false where it is not finite.
bool Distortion::newtonStep(const NewtonIterate& it, NormalisedPoint target, double& stepX,
                            double& stepY) const {
    const DistortionJacobian j = jacobianWithoutTilt(it.x, it.y);
    const double det = j.determinant();
    const double fx = it.at.x - target.x, fy = it.at.y - target.y;
    stepX = -(j.yy * fx - j.xy * fy) / det;
    stepY = -(j.xx * fy - j.yx * fx) / det;
    return std::isfinite(stepX) && std::isfinite(stepY);
}

// Moves the iterate to (nx, ny) if that lies inside the valid radius and lowers the residual.
bool Distortion::tryMove(NewtonIterate& it, double nx, double ny, NormalisedPoint target) const {
    if (!(squaredNorm(nx, ny) <= validSquaredRadius_)) return false;
    const NormalisedPoint trial = distortWithoutTilt(nx, ny);
    const double trialResidual = squaredNorm(trial.x - target.x, trial.y - target.y);
    if (!(trialResidual < it.residual)) return false;
    it = {nx, ny, trial, trialResidual};
    return true;
}

// Newton's method on the radial map's image xi = x N/D instead of on x: each step is the
// step of newton mapped through the radial Jacobian, and the point goes back from xi through
// the bracketed radial inverse. Next to a pole of the rational factor, or where the radial
// map is steep near the edge of the valid region, the radial part is what makes the problem
// hard, and this takes it out exactly: what is left is close to the identity, and every
// point tried lies inside the valid radius.
NormalisedPoint Distortion::newtonThroughRadial(NormalisedPoint start,
                                                NormalisedPoint target) const {
    const DistortionCoefficients& c = coefficients_;
    NewtonIterate it = newtonIterate(start, target);
    // Fewer steps and halvings than newton: each trial solves the radial map once, and where
    // this start is needed it converges in a few steps or not at all.
    for (int i = 0; i < 30 && it.residual > 0.0; ++i) {
        const double x = it.x, y = it.y;
        const detail::RadialTerms t = detail::radialTerms(c, x * x + y * y);
        const double radial = t.numerator / t.denominator;
        const double slope2 =
            2.0 * ((t.numeratorSlope * t.denominator - t.numerator * t.denominatorSlope) /
                   (t.denominator * t.denominator));
        double stepX, stepY;
        newtonStep(it, target, stepX, stepY);
        // The radial map's Jacobian, radial I + 2 radial' x x^T, takes the step to xi.
        const double along = slope2 * (x * stepX + y * stepY);
        const double xiX = x * radial, xiY = y * radial;
        const double xiStepX = radial * stepX + x * along, xiStepY = radial * stepY + y * along;
        if (!std::isfinite(xiStepX) || !std::isfinite(xiStepY)) break;
        bool improved = false;
        double fraction = 1.0;
        for (int h = 0; h < 30 && !improved; ++h, fraction = 0.5 * fraction) {
            const double nextX = xiX + fraction * xiStepX, nextY = xiY + fraction * xiStepY;
            const double length = std::hypot(nextX, nextY);
            const double scale = length > 0.0 ? radialInverse(length) / length : 1.0;
            improved = tryMove(it, scale * nextX, scale * nextY, target);
        }
        if (!improved) break;
    }
    return {it.x, it.y};
}

// Newton steps on the whole distortion, tilt included, toward the distorted point itself, as
// long as they reduce the residual. The other iterations solve before the tilt, toward the
// untilted target; next to the tilt's horizon the tilt magnifies what is left of their
// residual.
NormalisedPoint Distortion::polishThroughTilt(NormalisedPoint start,
                                              NormalisedPoint distorted) const {
    NormalisedPoint at = distort(start);
    double residual = squaredNorm(at.x - distorted.x, at.y - distorted.y);
    for (int i = 0; i < 8 && residual > 0.0; ++i) {
        const DistortionJacobian j = jacobian(start);
        const double det = j.determinant();
        const double fx = at.x - distorted.x, fy = at.y - distorted.y;
        const NormalisedPoint next{start.x - (j.yy * fx - j.xy * fy) / det,
                                   start.y - (j.xx * fy - j.yx * fx) / det};
        if (!(squaredNorm(next.x, next.y) <= validSquaredRadius_)) break;
        const NormalisedPoint trial = distort(next);
        const double trialResidual = squaredNorm(trial.x - distorted.x, trial.y - distorted.y);
        if (!(trialResidual < residual)) break;
        start = next;
        at = trial;
        residual = trialResidual;
    }
    return start;
}

// The point that the fixed-point iteration x <- (target - tangential(x)) / radial(x) reaches
// in up to 200 steps from target: a second start for Newton, on the far side of a fold that the
// tangential or prism terms make, where the first start gets stuck.
NormalisedPoint Distortion::fixedPointStart(NormalisedPoint target) const {
    double x = target.x, y = target.y;
    for (int i = 0; i < 200; ++i) {
        const detail::RadialTerms t = detail::radialTerms(coefficients_, x * x + y * y);
        const double radial = t.numerator / t.denominator;
        const NormalisedPoint d = distortWithoutTilt(x, y);
        const double nx = (target.x - (d.x - x * radial)) / radial;
        const double ny = (target.y - (d.y - y * radial)) / radial;
        if (!std::isfinite(nx) || !std::isfinite(ny) || (nx == x && ny == y)) break;
        x = nx;
        y = ny;
    }
    return {x, y};
}

double Distortion::inverseResidualBound(NormalisedPoint undistorted,
                                        NormalisedPoint distorted) const {
    const DistortionJacobian j = jacobian(undistorted);
    const double steepness = std::sqrt(j.xx * j.xx + j.xy * j.xy + j.yx * j.yx + j.yy * j.yy);
    const double reach = std::fmax(std::fabs(undistorted.x), std::fabs(undistorted.y));
    const double rounding = 8.0 * std::numeric_limits<double>::epsilon() *
                            (steepness * reach + std::hypot(distorted.x, distorted.y));
    return std::fmax(inverseTolerance, rounding);
}

bool Distortion::isInverse(NormalisedPoint undistorted, NormalisedPoint distorted) const {
    if (!std::isfinite(undistorted.x) || !std::isfinite(undistorted.y) ||
        !withinValidRadius(undistorted) || !(jacobian(undistorted).determinant() > 0.0)) {
        return false;
    }
    const NormalisedPoint back = distort(undistorted);
    const double dx = back.x - distorted.x, dy = back.y - distorted.y;
    if (squaredNorm(dx, dy) <= inverseTolerance * inverseTolerance) return true;
    // Scaled first: the bound of a point far out can square to infinity.
    const double bound = inverseResidualBound(undistorted, distorted);
    if (!(squaredNorm(dx / bound, dy / bound) <= 1.0)) return false;
    // Beyond inverseTolerance, only a point that the Newton step would still move by no more
    // than its own rounding: a steep direction forgives a large residual, a soft one does not.
    const DistortionJacobian j = jacobian(undistorted);
    const double det = j.determinant();
    const double moveX = (j.yy * dx - j.xy * dy) / det, moveY = (j.xx * dy - j.yx * dx) / det;
    const double rounding = 32.0 * std::numeric_limits<double>::epsilon() *
                            std::fmax(std::fabs(undistorted.x), std::fabs(undistorted.y));
    return std::fabs(moveX) <= rounding && std::fabs(moveY) <= rounding;
}

// Full Newton steps on the whole distortion while each moves the point less than the one
// before. Next to a pole the Jacobian is steep along one direction and soft across it: the
// rounding of the steep direction hides a residual along the soft one from the damped
// iterations, which compare residuals, but not from the step, whose length shrinks until the
// point is right to rounding.
NormalisedPoint Distortion::polishBySteps(NormalisedPoint start, NormalisedPoint distorted) const {
    double previous = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 8; ++i) {
        const NormalisedPoint at = distort(start);
        const DistortionJacobian j = jacobian(start);
        const double det = j.determinant();
        const double fx = at.x - distorted.x, fy = at.y - distorted.y;
        const double moveX = (j.yy * fx - j.xy * fy) / det, moveY = (j.xx * fy - j.yx * fx) / det;
        const double length = std::fmax(std::fabs(moveX), std::fabs(moveY));
        if (!(length < previous) || length == 0.0) break;
        const NormalisedPoint next{start.x - moveX, start.y - moveY};
        if (!(squaredNorm(next.x, next.y) <= validSquaredRadius_)) break;
        start = next;
        previous = length;
    }
    return start;
}

bool Distortion::isInverseOrPolished(NormalisedPoint& undistorted,
                                     NormalisedPoint distorted) const {
    if (isInverse(undistorted, distorted)) return true;
    if (tilted_) {
        undistorted = polishThroughTilt(undistorted, distorted);
        if (isInverse(undistorted, distorted)) return true;
    }
    if (!std::isfinite(undistorted.x) || !std::isfinite(undistorted.y)) return false;
    undistorted = polishBySteps(undistorted, distorted);
    return isInverse(undistorted, distorted);
}

// The Newton steps of detail/LensInverse.h, as every batch build takes them, or the damped
// inverse.
UndistortedPoint Distortion::undistort(NormalisedPoint distorted) const {
    return detail::undistortOne(*this, distorted);
}

UndistortedPoint Distortion::undistortDamped(NormalisedPoint distorted) const {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const UndistortedPoint invalid{nan, nan, false};
    if (!std::isfinite(distorted.x) || !std::isfinite(distorted.y) ||
        !(validSquaredRadius_ >= 0.0)) {
        return invalid;
    }
    NormalisedPoint target = distorted;
    if (tilted_ && !untilt(distorted, target)) return invalid;

    NormalisedPoint radialStart{0.0, 0.0};
    const double targetRadius = std::hypot(target.x, target.y);
    if (targetRadius > 0.0) {
        const double scale = radialInverse(targetRadius) / targetRadius;
        radialStart = {scale * target.x, scale * target.y};
    }
    NormalisedPoint first = newton(radialStart, target);
    if (isInverseOrPolished(first, distorted)) return {first.x, first.y, true};
    // A purely radial lens moves points along their ray: the radial start was exact.
    if (isRadial()) return invalid;
    NormalisedPoint second = newton(fixedPointStart(target), target);
    if (isInverseOrPolished(second, distorted)) return {second.x, second.y, true};
    // Where both stall, next to a pole or against the edge of the valid region.
    NormalisedPoint third = newton(newtonThroughRadial(first, target), target);
    if (isInverseOrPolished(third, distorted)) return {third.x, third.y, true};
    return invalid;
}

}  // namespace orbitview
