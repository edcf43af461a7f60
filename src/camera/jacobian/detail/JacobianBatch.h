#pragma once

#include <orbitview/camera/Camera.h>
#include <orbitview/camera/jacobian/PixelJacobians.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstddef>

// The batch Jacobians of every camera, built for the baseline instruction set, for AVX2 and
// for AVX-512 and chosen by what the processor offers; every build is exposed so that the
// tests can hold each to the single-point form.
namespace orbitview::detail {

template <class CameraType>
using JacobianBatch = void (*)(const CameraType& camera, const Vec3* world, PixelJacobians* out,
                               std::size_t count);

struct JacobianBatchBuild {
    JacobianBatch<Camera> cameraBatch;
#define ORBITVIEW_JACOBIAN_BATCH(Lens, LensCameraType) JacobianBatch<LensCamera<Lens>> Lens##Batch;
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_BATCH)
#undef ORBITVIEW_JACOBIAN_BATCH

    void run(const Camera& camera, const Vec3* world, PixelJacobians* out,
             std::size_t count) const {
        cameraBatch(camera, world, out, count);
    }
#define ORBITVIEW_JACOBIAN_RUN(Lens, LensCameraType)                                 \
    void run(const LensCamera<Lens>& camera, const Vec3* world, PixelJacobians* out, \
             std::size_t count) const {                                              \
        Lens##Batch(camera, world, out, count);                                      \
    }
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_JACOBIAN_RUN)
#undef ORBITVIEW_JACOBIAN_RUN
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const JacobianBatchBuild jacobianBatchBaseline;
extern const JacobianBatchBuild jacobianBatchAvx2;
extern const JacobianBatchBuild jacobianBatchAvx512;

const JacobianBatchBuild& selectedJacobianBatch();

}  // namespace orbitview::detail
