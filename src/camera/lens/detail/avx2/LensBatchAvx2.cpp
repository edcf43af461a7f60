// The lens cameras' batch, four points at a time, each value in a lane of its own.
#if defined(__x86_64__) || defined(__i386__)

// The lens arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))

#include <orbitview/camera/detail/avx2/Avx2.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensBlockLoop.h>
#include <orbitview/camera/lens/detail/LensInverse.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx2 = LensBlockLoop<Avx2>::build;
const LensInverseBuild lensInverseAvx2{undistortBlocks<Avx2, Fisheye>,
                                       undistortBlocks<Avx2, Distortion>};

}  // namespace orbitview::detail

#else

#include <orbitview/camera/lens/detail/LensBatch.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx2{};
const LensInverseBuild lensInverseAvx2{};

}  // namespace orbitview::detail

#endif
