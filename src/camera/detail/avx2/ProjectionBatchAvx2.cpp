#include <orbitview/camera/detail/ProjectionBlocks.h>

#if defined(__x86_64__) || defined(__i386__)

#include <orbitview/camera/detail/avx2/Avx2.h>

// Four points at a time, each value in a lane of its own: AVX2 without FMA. The
// functions carry their instruction set themselves, so this file builds with any
// flags and nothing here runs on a processor without AVX2.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))
#include <orbitview/camera/detail/ProjectionBlockLoop.h>

namespace orbitview::detail {

const ProjectBatch projectBatchAvx2 = BlockLoop<Avx2>::project;
const ProjectPixels projectPixelsAvx2 = BlockLoop<Avx2>::pixels;

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const ProjectBatch projectBatchAvx2 = nullptr;
const ProjectPixels projectPixelsAvx2 = nullptr;

bool processorHasAvx2() { return false; }

}  // namespace orbitview::detail

#endif
