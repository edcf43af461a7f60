#pragma once

#include <orbitview/camera/detail/ProjectPoint.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>

// The batch projection is built for the baseline instruction set, for AVX2 and
// for AVX-512, and chosen by what the processor offers. Every build is exposed
// here so that the tests can hold each to the single-point arithmetic.
namespace orbitview::detail {

// Where a batch writes its results: x and y to arrays of their own, or, where
// xy is not null, interleaved into it (x0 y0 x1 y1 ..., x and y then null).
// depth and zOverW may be null: those fields are then not written.
struct BatchOutput {
    double* x;
    double* y;
    double* depth;
    double* zOverW;
    double* xy = nullptr;
};

// Streaming stores write whole cache lines straight to memory, without first
// reading them into the cache: for batches larger than the cache, where the
// results would not stay there anyway, that saves a read of every line
// written. The baseline build writes through the cache either way.
enum class Stores { cached, streaming };

using ProjectBatch = void (*)(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                              std::size_t count, Stores stores);

void projectBatchBaseline(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                          std::size_t count, Stores stores);

// Only where processorHasAvx2() or processorHasAvx512() is true; nullptr on
// processors of other families.
extern const ProjectBatch projectBatchAvx2;
extern const ProjectBatch projectBatchAvx512;

bool processorHasAvx2();
bool processorHasAvx512();

// The build that Camera::project uses on this processor for these stores.
ProjectBatch selectedProjectBatch(Stores stores);

// The stores Camera::project asks for: streaming from this many points on, 12 MiB of
// points and 8 to 16 MiB of results. On the Zen 5 measured the AVX-512 build streamed
// 1.9 G points/s at a million points against 1.1 through the cache, and 2.3 against
// 2.8 at 316,228, whose results the cache still holds.
inline constexpr std::size_t streamingFromPoints = std::size_t{1} << 19;

}  // namespace orbitview::detail
