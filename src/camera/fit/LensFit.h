#pragma once

#include <orbitview/camera/fit/FitErrors.h>
#include <orbitview/camera/formats/CameraIntrinsics.h>
#include <orbitview/camera/formats/ColmapCameraModels.h>
#include <orbitview/camera/formats/ColmapModel.h>
#include <orbitview/camera/lens/Lenses.h>

namespace orbitview {

struct LensFitOptions {
    // The fit's grid: gridColumns by gridRows pixel centres, evenly spaced from the first pixel's
    // centre to the last's in each direction; 0 rows keeps the image's aspect. Capped at the
    // image's own pixels.
    int gridColumns = 64;
    int gridRows = 0;
    int maxIterations = 100;
    // Rays farther than this from the source's optical axis, in radians, are left out of the fit
    // and of its errors (where they count as unseen); 4, past pi, keeps every ray. A pinhole
    // fitted to a lens past 90 degrees needs a limit below 90: the rays near 90 degrees, whose
    // pinhole pixels go to infinity, would pull its focal length toward zero.
    double maxFieldAngle = 4.0;
};

enum class LensFitStatus {
    ok,
    unknownModel,
    parallelCamera,  // the source has no centre, so no pose for the target
    noValidPixels,   // the source unprojects none of the grid's pixels
    noCommonView,    // the target, at its start, sees none of the grid's rays
};

// A target camera model's parameters that best reproduce a source camera: Levenberg-Marquardt
// on the squared pixel differences over the grid, each grid pixel's ray (the source's
// unproject) projected by the target less the grid pixel, with the exact Jacobians of
// PixelJacobians.h chained through modelParameterMap. The target keeps the source's pose and
// image size. A step is taken only where the target keeps seeing every grid ray it saw: where
// it cannot see all of the source's field (a pinhole for a fisheye past 90 degrees) the fit
// is over what both see, and errors.unseenFraction says how much of the source was left out.
// Where the best fit lies on the edge of the target's valid region, the fit may stop short of
// it (converged false). A plain Camera's rays are its own; the target takes toPinhole's pose.
struct LensFit {
    LensFitStatus status;
    bool valid;           // status == ok; the rest is meaningful only then
    ColmapCamera colmap;  // the target model and its parameters (id 0)
    CameraIntrinsics intrinsics;
    AnyCamera camera;
    LensFitErrors errors;  // over every pixel centre, see lensFitErrors
    double gridRmsError;   // over the fit's grid rays the target sees, in pixels
    // The undamped step would move the grid pixels by less than 1e-12 px plus 1e-7 of the RMS
    // error (RMS over the grid): below what the rounding of the cost can tell apart.
    bool converged;
    int iterations;
};

LensFit fitLens(const AnyCamera& source, ColmapCameraModel model,
                const LensFitOptions& options = {});

}  // namespace orbitview
