#pragma once

#include <orbitview/camera/interop/Pinhole.h>
#include <orbitview/camera/lens/LensCamera.h>
#include <orbitview/camera/lens/Lenses.h>

#include <cstddef>
#include <cstdint>

// The rows of a lens camera's undistortion map (UndistortMap.h), built for the baseline
// instruction set, for AVX2 and for AVX-512 and chosen by what the processor offers. Every
// build is exposed here so that the tests can hold each to the others bit for bit.
namespace orbitview::detail {

// One map: the source, the new camera's K and width, and where the rows go: xy for the
// float64 map (2 values a pixel), or mapX and mapY for OpenCV's (xy null).
template <class Lens>
struct UndistortJob {
    const LensCamera<Lens>* source;
    PinholeIntrinsics newK;
    std::int32_t width;
    double* xy;
    float* mapX;
    float* mapY;
};

// Rows begin..end of the job's map.
template <class Lens>
using UndistortRowsOf = void (*)(const UndistortJob<Lens>& job, std::size_t begin, std::size_t end);

// One function per lens of the list, in its order.
struct UndistortBuild {
#define ORBITVIEW_UNDISTORT_ROWS(Lens, LensCameraType) UndistortRowsOf<Lens> Lens##Rows;
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_UNDISTORT_ROWS)
#undef ORBITVIEW_UNDISTORT_ROWS

#define ORBITVIEW_UNDISTORT_RUN(Lens, LensCameraType)                                   \
    void run(const UndistortJob<Lens>& job, std::size_t begin, std::size_t end) const { \
        Lens##Rows(job, begin, end);                                                    \
    }
    ORBITVIEW_FOR_EACH_LENS(ORBITVIEW_UNDISTORT_RUN)
#undef ORBITVIEW_UNDISTORT_RUN
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const UndistortBuild undistortBaseline;
extern const UndistortBuild undistortAvx2;
extern const UndistortBuild undistortAvx512;

// The widest build this processor has.
const UndistortBuild& selectedUndistort();

}  // namespace orbitview::detail
