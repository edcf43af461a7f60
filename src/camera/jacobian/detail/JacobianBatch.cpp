/*
 * Instantiates the block loop with its default arguments as the baseline table, and settles on one
 * build's table for the whole process.
 */
#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianBlockLoop.h>

namespace orbitview::detail {

const JacobianBatchBuild jacobianBatchBaseline = JacobianBlockLoop<>::build;

const JacobianBatchBuild& selectedJacobianBatch() {
    // AVX-512 is tested first because processors that have it also have AVX2, so the reverse order
    // would never pick it; the static keeps the first call's choice.
    static const JacobianBatchBuild& widest = processorHasAvx512() ? jacobianBatchAvx512
                                              : processorHasAvx2() ? jacobianBatchAvx2
                                                                   : jacobianBatchBaseline;
    return widest;
}

}  // namespace orbitview::detail
