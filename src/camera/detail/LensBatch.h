#pragma once

#include <orbitview/camera/lens/Distortion.h>
#include <orbitview/camera/lens/Fisheye.h>
#include <orbitview/camera/lens/LensCamera.h>

#include <cstddef>

// LensCamera's batch projection of x and y, built for the baseline instruction set, for AVX2
// and for AVX-512 and chosen by what the processor offers. Every build is exposed here so that
// the tests can hold each to the single-point form.
namespace orbitview::detail {

template <class Lens>
using LensProjectBatch = void (*)(const LensCamera<Lens>& camera, const Vec3* points, double* x,
                                  double* y, std::size_t count);

struct LensBatchBuild {
    LensProjectBatch<Distortion> distorted;
    LensProjectBatch<Fisheye> fisheye;

    void run(const LensCamera<Distortion>& camera, const Vec3* points, double* x, double* y,
             std::size_t count) const {
        distorted(camera, points, x, y, count);
    }
    void run(const LensCamera<Fisheye>& camera, const Vec3* points, double* x, double* y,
             std::size_t count) const {
        fisheye(camera, points, x, y, count);
    }
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const LensBatchBuild lensBatchBaseline;
extern const LensBatchBuild lensBatchAvx2;
extern const LensBatchBuild lensBatchAvx512;

// The widest build this processor has.
const LensBatchBuild& selectedLensBatch();

}  // namespace orbitview::detail
