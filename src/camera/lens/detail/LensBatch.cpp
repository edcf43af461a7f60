#include <orbitview/camera/detail/ProjectionKernels.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensBlockLoop.h>
#include <orbitview/camera/lens/detail/LensInverse.h>

// Vectorising changes no result: the vector instructions round every product, sum, quotient
// and square root exactly as the scalar ones, the operations are those of lensImage in its
// order, and no build here may fuse a multiply with an add (contraction is off, and no build
// asks for FMA).
namespace orbitview::detail {

namespace {

// The baseline build: one point at a time.
struct Baseline : ScalarMath {
    static constexpr std::size_t width = 1;
    static void load(const double* p, double& x, double& y, double& z) {
        x = p[0];
        y = p[1];
        z = p[2];
    }
    static double loadValues(const double* p) { return *p; }
    template <bool /*streaming*/>
    static void store(double* to, double value) {
        *to = value;
    }
};

}  // namespace

const LensBatchBuild lensBatchBaseline = LensBlockLoop<Baseline>::build;

const LensInverseBuild lensInverseBaseline{undistortBlocks<Baseline, Fisheye>,
                                           undistortBlocks<Baseline, Distortion>};

const LensInverseBuild& selectedLensInverse() {
    static const LensInverseBuild& widest = processorHasAvx512() ? lensInverseAvx512
                                            : processorHasAvx2() ? lensInverseAvx2
                                                                 : lensInverseBaseline;
    return widest;
}

const LensBatchBuild& selectedLensBatch() {
    static const LensBatchBuild& widest = processorHasAvx512() ? lensBatchAvx512
                                          : processorHasAvx2() ? lensBatchAvx2
                                                               : lensBatchBaseline;
    return widest;
}

}  // namespace orbitview::detail
