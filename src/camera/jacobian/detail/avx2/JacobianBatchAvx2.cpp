// The batch Jacobians built for AVX2: the same arithmetic, element by element, in its registers.
#if defined(__x86_64__) || defined(__i386__)

// The arithmetic of every header below is built for this target.
#define ORBITVIEW_INSTRUCTION_SET __attribute__((target("avx2")))

#include <orbitview/camera/detail/avx2/Avx2.h>
#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianBlockLoop.h>

namespace orbitview::detail {

namespace {
ORBITVIEW_FISHEYE_DUAL_ANGLE(Avx2)
}  // namespace

const JacobianBatchBuild jacobianBatchAvx2 = JacobianBlockLoop<Avx2>::build;

}  // namespace orbitview::detail

#else

#include <orbitview/camera/jacobian/detail/JacobianBatch.h>

namespace orbitview::detail {

const JacobianBatchBuild jacobianBatchAvx2{};

}  // namespace orbitview::detail

#endif
