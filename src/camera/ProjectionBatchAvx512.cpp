#include <orbitview/camera/ProjectionBlocks.h>

#include <limits>

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

// Eight points at a time, each value in a lane of its own, with exactly the
// operations of projectWithRows: AVX-512F, and no FMA. The functions carry
// their instruction set themselves, so this file builds with any flags and
// nothing here runs on a processor without AVX-512.
namespace orbitview::detail {

namespace {

#define ORBITVIEW_AVX512 __attribute__((always_inline, target("avx512f"))) inline

// The 24 coordinates of points i..i+7 in three loads; two two-source
// permutations gather each coordinate: five lanes from the first two
// registers, three more from the third.
ORBITVIEW_AVX512 void loadCoordinates(const double* p, __m512d& x, __m512d& y, __m512d& z) {
    const __m512d a = _mm512_loadu_pd(p);
    const __m512d b = _mm512_loadu_pd(p + 8);
    const __m512d c = _mm512_loadu_pd(p + 16);
    x = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 3, 6, 9, 12, 15, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 5, 10, 13), c);
    y = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 4, 7, 10, 13, 0, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 8, 11, 14), c);
    z = _mm512_permutex2var_pd(
        _mm512_permutex2var_pd(a, _mm512_setr_epi64(2, 5, 8, 11, 14, 0, 0, 0), b),
        _mm512_setr_epi64(0, 1, 2, 3, 4, 9, 12, 15), c);
}

ORBITVIEW_AVX512 __m512d row(const __m512d* m, __m512d x, __m512d y, __m512d z) {
    return _mm512_add_pd(
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(m[0], x), _mm512_mul_pd(m[1], y)),
                      _mm512_mul_pd(m[2], z)),
        m[3]);
}

ORBITVIEW_AVX512 bool anyNaN(__m512d a, __m512d b) {
    return _mm512_cmp_pd_mask(a, b, _CMP_UNORD_Q) != 0;
}

ORBITVIEW_AVX512 __m512d canonical(__m512d value) {
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(value, value, _CMP_UNORD_Q), value,
                                _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()));
}

template <bool streaming>
ORBITVIEW_AVX512 void store(double* to, __m512d value) {
    if constexpr (streaming) {
        _mm512_stream_pd(to, value);
    } else {
        _mm512_storeu_pd(to, value);
    }
}

template <bool writeDepth, bool writeZOverW, bool streaming>
__attribute__((target("avx512f"))) void projectBlocksAvx512(const Matrix4& rows, const Vec3* points,
                                                            const BatchOutput& output,
                                                            std::size_t count) {
    __m512d m[16];
    for (int i = 0; i < 16; ++i) m[i] = _mm512_set1_pd(rows.elements[i]);
    // Vector stores may alias anything, so the pointers are copied where they cannot.
    const BatchOutput out = output;
    const double* p = &points[0].x;
    for (std::size_t i = 0; i < count; i += 8, p += 24) {
        __m512d px, py, pz;
        loadCoordinates(p, px, py, pz);
        __m512d depth = row(m + 12, px, py, pz);
        __m512d x = _mm512_div_pd(row(m, px, py, pz), depth);
        __m512d y = _mm512_div_pd(row(m + 4, px, py, pz), depth);
        __m512d zOverW = writeZOverW ? _mm512_div_pd(row(m + 8, px, py, pz), depth) : x;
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

#undef ORBITVIEW_AVX512

template <bool writeDepth, bool writeZOverW>
void projectBlocksFields(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                         std::size_t count, bool streaming) {
    if (streaming) {
        projectBlocksAvx512<writeDepth, writeZOverW, true>(rows, points, out, count);
    } else {
        projectBlocksAvx512<writeDepth, writeZOverW, false>(rows, points, out, count);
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

void projectBatchAvx512Build(const Matrix4& rows, const Vec3* points, const BatchOutput& out,
                             std::size_t count, Stores stores) {
    projectInBlocks<8, true>(projectBlocks, rows, points, out, count, stores);
}

}  // namespace

const ProjectBatch projectBatchAvx512 = projectBatchAvx512Build;

bool processorHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

}  // namespace orbitview::detail

#else

namespace orbitview::detail {

const ProjectBatch projectBatchAvx512 = nullptr;

bool processorHasAvx512() { return false; }

}  // namespace orbitview::detail

#endif
