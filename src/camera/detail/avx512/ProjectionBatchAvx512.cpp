#include <orbitview/camera/detail/ProjectionBlocks.h>

#if defined(__x86_64__) || defined(__i386__)

#include <orbitview/camera/detail/avx512/Avx512.h>

// Eight points at a time, each value in a lane of its own: AVX-512F, and no FMA.
// The functions carry their instruction set themselves, so this file builds with
// any flags and nothing here runs on a processor without AVX-512.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))
#include <orbitview/camera/detail/ProjectionBlockLoop.h>

namespace orbitview::detail {

const ProjectBatch projectBatchAvx512 = BlockLoop<Avx512>::project;
const ProjectPixels projectPixelsAvx512 = BlockLoop<Avx512>::pixels;

bool processorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const ProjectBatch projectBatchAvx512 = nullptr;
const ProjectPixels projectPixelsAvx512 = nullptr;

bool processorHasAvx512() { return false; }

}  // namespace orbitview::detail

#endif
