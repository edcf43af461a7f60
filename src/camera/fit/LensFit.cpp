/*
 * Fits a lens model to a source camera by damped least squares on pixel differences. fitLens
 * samples the source into a grid of pixels and rays, evaluates the starting parameter sets, keeps
 * the best and refines it. evaluate turns one parameter set into normal equations, dampedStep
 * derives a trial step from them, and the trial's own evaluation decides whether it is accepted.
 * Parameters and evaluation are replaced together, so the equations in hand belong to the point
 * being stepped from.
 */
#include <orbitview/camera/fit/LensFit.h>
#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/formats/ColmapIntrinsics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "detail/FitGrid.h"
#include "detail/NormalEquations.h"
#include "detail/SourceRays.h"
#include "detail/StartingPoints.h"

namespace orbitview {

namespace {

using Parameters = std::vector<double>;

// ok is false when the target camera cannot be built or the cost is not finite. It does not
// promise that a ray was seen, which fitLens checks separately.
struct Evaluation {
    detail::NormalEquations equations;
    bool ok;
};

// The residuals of the grid's rays through the target of the parameters, and their normal
// equations over the model's parameters: d pixel / d model = d pixel / d camera * map.
Evaluation evaluate(ColmapCameraModel model, const Parameters& params, const ModelParameterMap& map,
                    const Pinhole& pose, const detail::FitGrid& grid,
                    std::vector<PixelJacobians>& scratch) {
    Evaluation out{};
    out.equations.n = map.modelCount;
    auto target = modelCamera(model, params, pose, grid.width, grid.height);
    if (!target) return out;
    scratch.resize(grid.points.size());
    projectJacobians(target.value(), grid.points, scratch);
    for (std::size_t i = 0; i < grid.points.size(); ++i) {
        const PixelJacobians& p = scratch[i];
        if (!p.valid) continue;
        const double rx = p.pixel.x - grid.x[i], ry = p.pixel.y - grid.y[i];
        double jx[maxModelParameters] = {}, jy[maxModelParameters] = {};
        bool finite = std::isfinite(rx) && std::isfinite(ry);
        for (int j = 0; j < map.modelCount; ++j) {
            for (int k = 0; k < map.cameraCount; ++k) {
                // Chain rule, with camera parameters as the matrix's rows and model parameters as
                // its columns. If model parameter 0 feeds camera parameters 0 and 1 with weight 1,
                // jx[0] is dParams[0][0] + dParams[0][1].
                jx[j] += p.dParams[0][k] * map.matrix[k][j];
                jy[j] += p.dParams[1][k] * map.matrix[k][j];
            }
            finite = finite && std::isfinite(jx[j]) && std::isfinite(jy[j]);
        }
        // One NaN or infinity would spread through the sums and spoil the whole evaluation, so
        // such a ray is left out entirely.
        if (finite) detail::addResidual(out.equations, rx, ry, jx, jy);
    }
    out.ok = std::isfinite(out.equations.cost);
    return out;
}

// Sees more of the grid, or as much at a lower cost.
bool better(const Evaluation& a, const Evaluation& b) {
    if (!a.ok) return false;
    if (!b.ok) return true;
    // Coverage comes before cost, since fewer rays make a smaller sum: 300 rays at cost 9 beat 290
    // at cost 2.
    if (a.equations.seen != b.equations.seen) return a.equations.seen > b.equations.seen;
    return a.equations.cost < b.equations.cost;
}

// Whether the undamped step would move the grid's pixels by less than the cost's rounding can
// tell: 1e-12 px, plus 1e-7 of the RMS error, the motion whose change of the cost is about the
// cost's own rounding.
bool settled(const detail::NormalEquations& equations) {
    double step[maxModelParameters] = {};
    // The division below needs seen above zero: fitLens checks that before its loop and then
    // refuses steps that lose rays.
    if (!detail::dampedStep(equations, 0.0, step)) return false;
    const double rms = std::sqrt(equations.cost / static_cast<double>(equations.seen));
    return detail::stepMotion(equations, step) < 1e-12 + 1e-7 * rms;
}

LensFit failure(const AnyCamera& source, LensFitStatus status) {
    return LensFit{status, false, {}, {}, source, {}, 0.0, false, 0};
}

}  // namespace

LensFit fitLens(const AnyCamera& source, ColmapCameraModel model, const LensFitOptions& options) {
    const ModelParameterMap map = modelParameterMap(model);
    if (!map.valid) return failure(source, LensFitStatus::unknownModel);
    if (!detail::isCentral(source)) return failure(source, LensFitStatus::parallelCamera);
    const Pinhole pose = detail::poseOf(source);
    const detail::FitGrid grid =
        detail::fitGrid(source, options.gridColumns, options.gridRows, options.maxFieldAngle);
    if (grid.points.empty()) return failure(source, LensFitStatus::noValidPixels);

    std::vector<PixelJacobians> scratch;
    Parameters params;
    Evaluation current{};
    for (const Parameters& start : detail::startingPoints(model, map, pose.intrinsics)) {
        Evaluation e = evaluate(model, start, map, pose, grid, scratch);
        // The first start is taken whatever its outcome; after that, one that evaluates replaces
        // one that failed.
        if (params.empty() || better(e, current)) params = start, current = e;
    }
    if (!current.ok || current.equations.seen == 0) {
        return failure(source, LensFitStatus::noCommonView);
    }

    // Levenberg-Marquardt: a step is taken where it lowers the cost and loses no ray.
    double lambda = 1e-3;
    bool converged = current.equations.cost == 0.0;
    int iterations = 0;
    while (!converged && iterations < options.maxIterations) {
        // Counted before the test, so the pass that finds the fit settled and the passes whose
        // trial is rejected use up maxIterations too.
        ++iterations;
        if (settled(current.equations)) {
            converged = true;
            break;
        }
        double delta[maxModelParameters] = {};
        if (detail::dampedStep(current.equations, lambda, delta)) {
            Parameters next = params;
            for (int j = 0; j < map.modelCount; ++j) next[static_cast<std::size_t>(j)] += delta[j];
            Evaluation e = evaluate(model, next, map, pose, grid, scratch);
            // Stricter than better: a trial that sees more rays at a higher cost is refused as
            // well, so the cost falls with each accepted step.
            if (e.ok && e.equations.seen >= current.equations.seen &&
                e.equations.cost < current.equations.cost) {
                params = std::move(next);
                current = e;
                lambda = std::max(lambda / 10.0, 1e-16);
                converged = current.equations.cost == 0.0;
                continue;
            }
        }
        // The parameters and equations are unchanged here, so the next pass solves the same system
        // with stronger damping and a shorter step. From 1e-3, fifteen or sixteen failures in a
        // row pass 1e12 and end the fit unconverged.
        lambda *= 10.0;
        if (lambda > 1e12) break;
    }

    // The status is ok even when the loop ran out of iterations or damping; converged tells those
    // cases apart.
    LensFit out = failure(source, LensFitStatus::ok);
    out.valid = true;
    out.colmap.model = model;
    out.colmap.width = static_cast<std::uint64_t>(grid.width);
    out.colmap.height = static_cast<std::uint64_t>(grid.height);
    out.colmap.params = params;
    // Taking value() unchecked relies on current.ok: evaluate has already put these parameters and
    // this image size through the same conversion.
    out.intrinsics = intrinsicsFromColmap(out.colmap).value();
    out.camera = modelCamera(model, params, pose, grid.width, grid.height).value();
    out.errors = lensFitErrors(source, out.camera, options.maxFieldAngle);
    out.gridRmsError =
        std::sqrt(current.equations.cost / static_cast<double>(current.equations.seen));
    out.converged = converged;
    out.iterations = iterations;
    return out;
}

}  // namespace orbitview
