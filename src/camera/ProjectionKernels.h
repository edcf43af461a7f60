#pragma once

#include <orbitview/camera/ProjectPoint.h>
#include <orbitview/geometry/Vec3.h>

#include <cstddef>

// The batch projection is built twice, for the baseline instruction set and
// for AVX2, and chosen by what the processor offers. Both builds are exposed
// here so that the tests can hold each to the single-point arithmetic.
namespace orbitview::detail {

// depth and zOverW may be null: those fields are then not written.
using ProjectBatch = void (*)(const Matrix4& rows, const Vec3* points, double* x, double* y,
                              double* depth, double* zOverW, std::size_t count);

void projectBatchBaseline(const Matrix4& rows, const Vec3* points, double* x, double* y,
                          double* depth, double* zOverW, std::size_t count);

// Only where processorHasAvx2() is true; nullptr on processors of other families.
extern const ProjectBatch projectBatchAvx2;

bool processorHasAvx2();

// The build that Camera::project uses on this processor.
ProjectBatch selectedProjectBatch();

}  // namespace orbitview::detail
