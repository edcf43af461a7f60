#pragma once

#include <orbitview/camera/jacobian/detail/JacobianBatch.h>
#include <orbitview/camera/jacobian/detail/JacobianKernel.h>
#include <orbitview/camera/jacobian/detail/JacobianLanes.h>

#include <cstddef>
#include <type_traits>

// The batch Jacobians for the instruction set this file is built for: the camera's view made
// once, then every point through the single-point kernel, whose derivative arrays the compiler
// vectorises, or, for a lens whose dual forward runs in lanes and a vector build's Isa, blocks
// of points through lensJacobianLanes and the rest one by one. Element by element, in the same
// order, so every build gives the same bits.
namespace orbitview::detail {
namespace {

// Isa is a vector build's primitives, or void for the single-point kernel alone.
template <class Isa = void>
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
        std::size_t i = 0;
        if constexpr (!std::is_void_v<Isa> && forwardInLanes<Lens>) {
            for (; i + Isa::width <= count; i += Isa::width) {
                lensJacobianLanes<Isa>(view, world + i, out + i);
            }
        }
        for (; i < count; ++i) lensJacobians(view, world[i], out[i]);
    }

#define ORBITVIEW_JACOBIAN_BUILD(Lens, LensCameraType) run<Lens>,
    static constexpr JacobianBatchBuild build{runCamera,
                                              ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_BUILD)};
#undef ORBITVIEW_JACOBIAN_BUILD
};

}  // namespace
}  // namespace orbitview::detail
