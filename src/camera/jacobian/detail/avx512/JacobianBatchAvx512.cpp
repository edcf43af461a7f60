// The batch Jacobians built for AVX-512: the same arithmetic, element by element, in its registers.
#if defined(__x86_64__) || defined(__i386__)

// The arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx512f")))

#include <orbitview/camera/detail/avx512/Avx512.h>
#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianBlockLoop.h>

namespace orbitview::detail {

namespace {
ORBITVIEW_FISHEYE_DUAL_ANGLE(Avx512)
}  // namespace

const JacobianBatchBuild jacobianBatchAvx512 = JacobianBlockLoop<Avx512>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/jacobian/detail/JacobianBatch.h>

namespace orbitview::detail {

const JacobianBatchBuild jacobianBatchAvx512{};

}  // namespace orbitview::detail

#endif
