#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/detail/UndistortBlockLoop.h>
#include <orbitview/camera/undistort/detail/UndistortRows.h>

// The baseline build: one pixel at a time, the arithmetic of the vector builds lane by lane.
namespace orbitview::detail {

const UndistortBuild undistortBaseline = UndistortBlockLoop<ScalarLanes>::build;

const UndistortBuild& selectedUndistort() {
    static const UndistortBuild& widest = processorHasAvx512() ? undistortAvx512
                                          : processorHasAvx2() ? undistortAvx2
                                                               : undistortBaseline;
    return widest;
}

}  // namespace orbitview::detail
