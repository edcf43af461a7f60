#include <orbitview/camera/detail/LensBatch.h>

#if defined(__x86_64__) || defined(__i386__)

#include <orbitview/camera/detail/avx2/Avx2.h>

// The lens cameras' batch, four points at a time, each value in a lane of its own.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))
#include <orbitview/camera/detail/LensBlockLoop.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx2 = LensBlockLoop<Avx2>::build;

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx2{nullptr, nullptr};

}  // namespace orbitview::detail

#endif
