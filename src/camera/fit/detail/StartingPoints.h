#pragma once

#include <orbitview/camera/fit/ModelCamera.h>
#include <orbitview/camera/interop/Pinhole.h>

#include <vector>

namespace orbitview::detail {

// Where the fit may start: the model's pinhole parameters read back through the map from the
// source's K (one focal length the mean of fx and fy), its lens's parameters those of a lens
// near the pinhole, and for the lenses that reach past 90 degrees (FOV, EUCM, the division
// models) a few of wider angle as well, of which the fit takes the best.
std::vector<std::vector<double>> startingPoints(ColmapCameraModel model,
                                                const ModelParameterMap& map,
                                                const PinholeIntrinsics& source);

}  // namespace orbitview::detail
