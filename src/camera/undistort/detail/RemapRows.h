#pragma once

#include <orbitview/camera/undistort/Remap.h>

#include <array>
#include <cstddef>

// The rows of remap (Remap.h), built for the baseline instruction set, for AVX2 and for
// AVX-512 and chosen by what the processor offers. Every build is exposed here so that the
// tests can hold each to the others bit for bit.
namespace orbitview::detail {

// One remap, its sizes, channels and types already checked to fit.
struct RemapJob {
    ImageView source;
    ImageMapView map;
    MutableImageView out;
    Interpolation interpolation;
    std::array<double, 4> border;
};

// Rows begin..end of the job's output.
using RemapRowsOf = void (*)(const RemapJob& job, std::size_t begin, std::size_t end);

struct RemapBuild {
    RemapRowsOf rows;
};

// The AVX2 and AVX-512 builds hold null pointers on processors of other families; use them
// only where processorHasAvx2() or processorHasAvx512() is true.
extern const RemapBuild remapBaseline;
extern const RemapBuild remapAvx2;
extern const RemapBuild remapAvx512;

// The widest build this processor has.
const RemapBuild& selectedRemap();

}  // namespace orbitview::detail
