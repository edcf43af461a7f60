// The lens cameras' batch, eight points at a time, each value in a lane of its own.
#if defined(__x86_64__) || defined(__i386__)

// The lens arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))

#include <orbitview/camera/detail/avx512/Avx512.h>
#include <orbitview/camera/lens/detail/LensBatch.h>
#include <orbitview/camera/lens/detail/LensBlockLoop.h>
#include <orbitview/camera/lens/detail/LensInverse.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx512 = LensBlockLoop<Avx512>::build;
const LensInverseBuild lensInverseAvx512{undistortBlocks<Avx512, Fisheye>,
                                         undistortBlocks<Avx512, Distortion>};

}  // namespace orbitview::detail

#else

#include <orbitview/camera/lens/detail/LensBatch.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx512{};
const LensInverseBuild lensInverseAvx512{};

}  // namespace orbitview::detail

#endif
