#include <orbitview/camera/detail/LensBatch.h>

#if defined(__x86_64__) || defined(__i386__)

#include <orbitview/camera/detail/avx512/Avx512.h>

// The lens cameras' batch, eight points at a time, each value in a lane of its own.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))
#include <orbitview/camera/detail/LensBlockLoop.h>

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx512 = LensBlockLoop<Avx512>::build;

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const LensBatchBuild lensBatchAvx512{nullptr, nullptr};

}  // namespace orbitview::detail

#endif
