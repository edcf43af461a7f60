#pragma once

#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianKernel.h>

#include <cstddef>

// The batch Jacobians for the instruction set this file is built for: the camera's view made
// once, then every point through the single-point kernel, whose derivative arrays the compiler
// vectorises. Element by element, in the same order, so every build gives the same bits.
namespace orbitview::detail {
namespace {

struct JacobianBlockLoop {
    static ORBITVIEW_INSTRUCTION_SET void runCamera(const Camera& camera, const Vec3* world,
                                                    PixelJacobians* out, std::size_t count) {
        const CameraJacobianView view = jacobianViewOf(camera);
        for (std::size_t i = 0; i < count; ++i) cameraJacobians(view, world[i], out[i]);
    }

    template <class Lens>
    static ORBITVIEW_INSTRUCTION_SET void run(const LensCamera<Lens>& camera, const Vec3* world,
                                              PixelJacobians* out, std::size_t count) {
        const LensJacobianView<Lens> view = jacobianViewOf(camera);
        for (std::size_t i = 0; i < count; ++i) lensJacobians(view, world[i], out[i]);
    }

#define ORBITVIEW_JACOBIAN_BUILD(Lens, LensCameraType) run<Lens>,
    static constexpr JacobianBatchBuild build{runCamera,
                                              ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_BUILD)};
#undef ORBITVIEW_JACOBIAN_BUILD
};

}  // namespace
}  // namespace orbitview::detail
