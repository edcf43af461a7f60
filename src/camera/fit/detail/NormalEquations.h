#pragma once

#include <orbitview/camera/fit/ModelCamera.h>

#include <cstdint>

namespace orbitview::detail {

// J^T J and J^T r of the pixel residuals over the model's parameters, with the sum of squared
// residuals and how many points gave them.
struct NormalEquations {
    int n;
    double jtj[maxModelParameters][maxModelParameters];
    double jtr[maxModelParameters];
    double cost;
    std::int64_t seen;
};

// Adds one point's residual (rx, ry) with its rows of the Jacobian over the model's parameters.
void addResidual(NormalEquations& equations, double rx, double ry,
                 const double (&jx)[maxModelParameters], const double (&jy)[maxModelParameters]);

// The Levenberg-Marquardt step: (J^T J + lambda diag(J^T J)) delta = -J^T r, solved by Cholesky
// after scaling every parameter to unit diagonal (a parameter that moves nothing stays put).
// False where the damped matrix is not positive definite in double precision.
bool dampedStep(const NormalEquations& equations, double lambda,
                double (&delta)[maxModelParameters]);

// sqrt(delta^T J^T J delta / seen): how far the step moves the points' pixels, RMS.
double stepMotion(const NormalEquations& equations, const double (&delta)[maxModelParameters]);

}  // namespace orbitview::detail
