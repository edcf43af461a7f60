#pragma once

#include <orbitview/camera/lens/Lenses.h>

#include <cstdint>

namespace orbitview {

// How far a target camera's pixels are from a source's over the source's image: every pixel
// centre (i + 0.5, j + 0.5) that the source unprojects (its valid region) and whose ray the
// target sees; each difference is |target's pixel of the ray - the pixel centre|.
struct LensFitErrors {
    double maxError;           // pixels; NaN where nothing is measured
    double rmsError;           // pixels; NaN where nothing is measured
    std::int64_t validPixels;  // the source's valid pixel centres
    std::int64_t seenPixels;   // of those, the ones the target sees: what is measured
    double unseenFraction;     // 1 - seenPixels / validPixels; NaN for no valid pixel
};

// Rays farther than maxFieldAngle (radians) from the source's optical axis count as unseen. The
// two cameras' poses should agree: the ray is a world ray. A source without a centre (a parallel
// Camera) has rays the target cannot share: nothing is measured.
//
// Near an edge of the source's valid region inside the image, where its lens folds over, the
// difference can grow faster than one pixel's spacing resolves; elsewhere it is smooth, and a
// denser grid finds the same largest difference to well within a percent.
LensFitErrors lensFitErrors(const AnyCamera& source, const AnyCamera& target,
                            double maxFieldAngle = 4.0);

}  // namespace orbitview
