#pragma once

#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstddef>

// LensCamera's batch projection of x and y, built for the baseline instruction set, for AVX2
// and for AVX-512 and chosen by what the processor offers. Every build is exposed here so that
// the tests can hold each to the single-point form.
namespace orbitview::detail {

template <class Lens>
using LensProjectBatch = void (*)(const LensCamera<Lens>& camera, const Vec3* points, double* x,
                                  double* y, std::size_t count);

// One batch per lens of the list, in its order.
struct LensBatchBuild {
#define ORBITVIEW_LENS_BATCH(Lens, LensCameraType) LensProjectBatch<Lens> Lens##Batch;
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_BATCH)
#undef ORBITVIEW_LENS_BATCH

#define ORBITVIEW_LENS_RUN(Lens, LensCameraType)                                       \
    void run(const LensCamera<Lens>& camera, const Vec3* points, double* x, double* y, \
             std::size_t count) const {                                                \
        Lens##Batch(camera, points, x, y, count);                                      \
    }
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_LENS_RUN)
#undef ORBITVIEW_LENS_RUN
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const LensBatchBuild lensBatchBaseline;
extern const LensBatchBuild lensBatchAvx2;
extern const LensBatchBuild lensBatchAvx512;

// The widest build this processor has.
const LensBatchBuild& selectedLensBatch();

// The inverses of normalised points of the fisheye and of the distortion in lanes
// (detail/LensInverse.h), one build per instruction set as above.
template <class Lens>
using LensUndistortBatch = void (*)(const Lens& lens, const NormalisedPoint* in,
                                    UndistortedPoint* out, std::size_t count);
struct LensInverseBuild {
    LensUndistortBatch<Fisheye> fisheye;
    LensUndistortBatch<Distortion> distortion;
};
extern const LensInverseBuild lensInverseBaseline;
extern const LensInverseBuild lensInverseAvx2;
extern const LensInverseBuild lensInverseAvx512;
const LensInverseBuild& selectedLensInverse();

}  // namespace orbitview::detail
