#pragma once

#include <orbitview/camera/detail/ProjectPoint.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>
#include <cstdint>
#include <limits>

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

// The pixel y * width + x that a projected point falls in, or -1: only points with
// 0 <= x < width, 0 <= y < height and 0 < depth < infinity (false for NaN) fall in one.
// width * height must fit in int32.
inline std::int32_t pixelOf(double x, double y, double depth, std::int32_t width,
                            std::int32_t height) {
    const bool inside = x >= 0.0 && x < width && y >= 0.0 && y < height && depth > 0.0 &&
                        depth < std::numeric_limits<double>::infinity();
    return inside ? static_cast<std::int32_t>(y) * width + static_cast<std::int32_t>(x) : -1;
}

// For the rasteriser: the depth of each point, as the batch gives it, and the pixel its x
// and y fall in (pixelOf), in the projection's own pass, without writing x and y.
using ProjectPixels = void (*)(const Matrix4& rows, const Vec3* points, double* depth,
                               std::int32_t* pixel, std::size_t count, std::int32_t width,
                               std::int32_t height);

void projectPixelsBaseline(const Matrix4& rows, const Vec3* points, double* depth,
                           std::int32_t* pixel, std::size_t count, std::int32_t width,
                           std::int32_t height);
// As projectBatchAvx2 and projectBatchAvx512: nullptr on processors of other families.
extern const ProjectPixels projectPixelsAvx2;
extern const ProjectPixels projectPixelsAvx512;

// The widest build the processor has.
ProjectPixels selectedProjectPixels();

// The stores Camera::project asks for: streaming from this many points on, 12 MiB of
// points and 8 to 16 MiB of results. On the Zen 5 measured the AVX-512 build streamed
// 1.9 G points/s at a million points against 1.1 through the cache, and 2.3 against
// 2.8 at 316,228, whose results the cache still holds.
inline constexpr std::size_t streamingFromPoints = std::size_t{1} << 19;

}  // namespace orbitview::detail
