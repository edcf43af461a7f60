#include <orbitview/camera/ProjectionBlocks.h>

#include <limits>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Four points at a time, each value in a lane of its own, with exactly the
// operations of projectWithRows: AVX2 without FMA. The functions carry their
// instruction set themselves, so this file builds with any flags and nothing
// here runs on a processor without AVX2.
namespace orbitview::detail {

namespace {

#define ORBITVIEW_AVX2 __attribute__((always_inline, target("avx2"))) inline

// Points i..i+3 as (x0 y0 | x2 y2), (z0 x1 | z2 x3), (y1 z1 | y3 z3), one
// 128-bit load each, then one shuffle per coordinate.
ORBITVIEW_AVX2 void loadCoordinates(const double* p, __m256d& x, __m256d& y, __m256d& z) {
    const __m256d xy =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 6), 1);
    const __m256d zx =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)), _mm_loadu_pd(p + 8), 1);
    const __m256d yz =
        _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 4)), _mm_loadu_pd(p + 10), 1);
    x = _mm256_shuffle_pd(xy, zx, 0b1010);
    y = _mm256_shuffle_pd(xy, yz, 0b0101);
    z = _mm256_shuffle_pd(zx, yz, 0b1010);
}

ORBITVIEW_AVX2 __m256d row(const __m256d* m, __m256d x, __m256d y, __m256d z) {
    return _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m[0], x), _mm256_mul_pd(m[1], y)),
                      _mm256_mul_pd(m[2], z)),
        m[3]);
}

ORBITVIEW_AVX2 bool anyNaN(__m256d a, __m256d b) {
    const __m256d unordered = _mm256_cmp_pd(a, b, _CMP_UNORD_Q);
    return !_mm256_testz_pd(unordered, unordered);
}

ORBITVIEW_AVX2 __m256d canonical(__m256d value) {
    return _mm256_blendv_pd(value, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                            _mm256_cmp_pd(value, value, _CMP_UNORD_Q));
}

template <bool streaming>
ORBITVIEW_AVX2 void store(double* to, __m256d value) {
    if constexpr (streaming) {
        _mm256_stream_pd(to, value);
    } else {
        _mm256_storeu_pd(to, value);
    }
}

template <bool writeDepth, bool writeZOverW, bool streaming>
__attribute__((target("avx2"))) void projectBlocksAvx2(const Matrix4& rows, const Vec3* points,
                                                       const BatchOutput& output,
                                                       std::size_t count) {
    __m256d m[16];
    for (int i = 0; i < 16; ++i) m[i] = _mm256_set1_pd(rows.elements[i]);
    // Vector stores may alias anything, so the pointers are copied where they cannot.
    const BatchOutput out = output;
    const double* p = &points[0].x;
    for (std::size_t i = 0; i < count; i += 4, p += 12) {
        __m256d px, py, pz;
        loadCoordinates(p, px, py, pz);
        __m256d depth = row(m + 12, px, py, pz);
        __m256d x = _mm256_div_pd(row(m, px, py, pz), depth);
        __m256d y = _mm256_div_pd(row(m + 4, px, py, pz), depth);
        __m256d zOverW = writeZOverW ? _mm256_div_pd(row(m + 8, px, py, pz), depth) : x;
        // A NaN depth makes x NaN too, so x, y and zOverW tell whether any value is NaN.
        if (anyNaN(x, y) || (writeZOverW && anyNaN(zOverW, zOverW))) [[unlikely]] {
            x = canonical(x);
            y = canonical(y);
            depth = canonical(depth);
            zOverW = canonical(zOverW);
        }
        store<streaming>(out.x + i, x);
        store<streaming>(out.y + i, y);
        if constexpr (writeDepth) store<streaming>(out.depth + i, depth);
        if constexpr (writeZOverW) store<streaming>(out.zOverW + i, zOverW);
    }
    if constexpr (streaming) _mm_sfence();
}

#undef ORBITVIEW_AVX2

template <bool writeDepth, bool writeZOverW>
void projectBlocksFields(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                         std::size_t count, bool streaming) {
    if (streaming) {
        projectBlocksAvx2<writeDepth, writeZOverW, true>(rows, points, out, count);
    } else {
        projectBlocksAvx2<writeDepth, writeZOverW, false>(rows, points, out, count);
    }
}

void projectBlocks(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                   std::size_t count, bool streaming) {
    if (out.depth != nullptr && out.zOverW != nullptr) {
        projectBlocksFields<true, true>(rows, points, out, count, streaming);
    } else if (out.depth != nullptr) {
        projectBlocksFields<true, false>(rows, points, out, count, streaming);
    } else if (out.zOverW != nullptr) {
        projectBlocksFields<false, true>(rows, points, out, count, streaming);
    } else {
        projectBlocksFields<false, false>(rows, points, out, count, streaming);
    }
}

void projectBatchAvx2Build(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                           std::size_t count, Stores stores) {
    projectInBlocks<4, false>(projectBlocks, rows, points, out, count, stores);
}

}  // namespace

const ProjectBatch projectBatchAvx2 = projectBatchAvx2Build;

bool processorHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const ProjectBatch projectBatchAvx2 = nullptr;

bool processorHasAvx2() { return false; }

}  // namespace orbitview::detail

#endif
