/*
 * Accumulates a least-squares problem point by point and solves it for a damped parameter step.
 * addResidual sums into jtj, jtr, cost and seen; dampedStep reads those sums without changing
 * them, so another lambda can be tried on the same equations; stepMotion then measures a step.
 * Only the lower triangle of jtj is filled, and both readers keep to it.
 */
#include "NormalEquations.h"

#include <algorithm>
#include <cmath>

namespace orbitview::detail {

void addResidual(NormalEquations& equations, double rx, double ry,
                 const double (&jx)[maxModelParameters], const double (&jy)[maxModelParameters]) {
    const int n = equations.n;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) equations.jtj[i][j] += jx[i] * jx[j] + jy[i] * jy[j];
        equations.jtr[i] += jx[i] * rx + jy[i] * ry;
    }
    equations.cost += rx * rx + ry * ry;
    ++equations.seen;
}

bool dampedStep(const NormalEquations& equations, double lambda,
                double (&delta)[maxModelParameters]) {
    const int n = equations.n;
    double scale[maxModelParameters] = {};
    double a[maxModelParameters][maxModelParameters] = {};
    double b[maxModelParameters] = {};
    for (int i = 0; i < n; ++i) {
        const double d = equations.jtj[i][i];
        // A parameter with a zero column gets scale 0, which zeroes its right side and couplings
        // and so its delta.
        scale[i] = d > 0.0 ? 1.0 / std::sqrt(d) : 0.0;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) a[i][j] = equations.jtj[i][j] * scale[i] * scale[j];
        // Scaling makes the diagonal 1, so damping gives 1 + lambda; a parameter of scale 0 takes
        // 1 to keep its pivot positive.
        a[i][i] = scale[i] > 0.0 ? 1.0 + lambda : 1.0;
        b[i] = -equations.jtr[i] * scale[i];
    }
    // Cholesky, lower triangle in place: a = L L^T.
    for (int j = 0; j < n; ++j) {
        double d = a[j][j];
        for (int k = 0; k < j; ++k) d -= a[j][k] * a[j][k];
        // Written as a negation so that NaN fails too; delta is then left untouched.
        if (!(d > 0.0)) return false;
        a[j][j] = std::sqrt(d);
        for (int i = j + 1; i < n; ++i) {
            double s = a[i][j];
            for (int k = 0; k < j; ++k) s -= a[i][k] * a[j][k];
            a[i][j] = s / a[j][j];
        }
    }
    double z[maxModelParameters] = {};
    for (int i = 0; i < n; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= a[i][k] * z[k];
        z[i] = s / a[i][i];
    }
    // Back substitution with L^T, read from the lower triangle by swapping the indices.
    for (int i = n - 1; i >= 0; --i) {
        double s = z[i];
        for (int k = i + 1; k < n; ++k) s -= a[k][i] * z[k];
        z[i] = s / a[i][i];
    }
    for (int i = 0; i < maxModelParameters; ++i) delta[i] = i < n ? z[i] * scale[i] : 0.0;
    return true;
}

double stepMotion(const NormalEquations& equations, const double (&delta)[maxModelParameters]) {
    const int n = equations.n;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const double m = i >= j ? equations.jtj[i][j] : equations.jtj[j][i];
            sum += delta[i] * m * delta[j];
        }
    }
    if (equations.seen <= 0) return 0.0;
    // Rounding can push the sum slightly below zero, where the root would be NaN.
    return std::sqrt(std::max(sum, 0.0) / static_cast<double>(equations.seen));
}

}  // namespace orbitview::detail
