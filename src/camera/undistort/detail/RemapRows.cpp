#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/undistort/detail/RemapBlockLoop.h>
#include <orbitview/camera/undistort/detail/RemapRows.h>

// The baseline build: Sampler one pixel at a time, the arithmetic of the vector builds.
namespace orbitview::detail {

const RemapBuild remapBaseline = RemapBlockLoop<SamplerOnly>::build;

const RemapBuild& selectedRemap() {
    static const RemapBuild& widest = processorHasAvx512() ? remapAvx512
                                      : processorHasAvx2() ? remapAvx2
                                                           : remapBaseline;
    return widest;
}

}  // namespace orbitview::detail
