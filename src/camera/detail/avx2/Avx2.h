#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <limits>

// The AVX2 primitives of the vector builds, without FMA: four doubles a vector. Each function
// carries its instruction set itself, so that files including this build with any flags and
// nothing here runs on a processor without AVX2.
namespace orbitview::detail {
namespace {

#define ORBITVIEW_AVX2 __attribute__((always_inline, target("avx2"))) static inline

struct Avx2 {
    using Vector = __m256d;
    using V = Vector;
    using Mask = decltype(Vector{} < Vector{});
    static constexpr std::size_t width = 4;
    static constexpr bool alignLoads = false;

    ORBITVIEW_AVX2 Vector broadcast(double value) { return _mm256_set1_pd(value); }
    ORBITVIEW_AVX2 Vector splat(double value) { return _mm256_set1_pd(value); }

    // Points i..i+3 as (x0 y0 | x2 y2), (z0 x1 | z2 x3), (y1 z1 | y3 z3), one
    // 128-bit load each, then one shuffle per coordinate.
    ORBITVIEW_AVX2 void load(const double* p, Vector& x, Vector& y, Vector& z) {
        const __m256d xy =
            _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p)), _mm_loadu_pd(p + 6), 1);
        const __m256d zx = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)),
                                                _mm_loadu_pd(p + 8), 1);
        const __m256d yz = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 4)),
                                                _mm_loadu_pd(p + 10), 1);
        x = _mm256_shuffle_pd(xy, zx, 0b1010);
        y = _mm256_shuffle_pd(xy, yz, 0b0101);
        z = _mm256_shuffle_pd(zx, yz, 0b1010);
    }

    ORBITVIEW_AVX2 Vector add(Vector a, Vector b) { return _mm256_add_pd(a, b); }
    ORBITVIEW_AVX2 Vector mul(Vector a, Vector b) { return _mm256_mul_pd(a, b); }
    ORBITVIEW_AVX2 Vector div(Vector a, Vector b) { return _mm256_div_pd(a, b); }
    ORBITVIEW_AVX2 Vector sqrt(Vector a) { return _mm256_sqrt_pd(a); }
    ORBITVIEW_AVX2 Vector abs(Vector a) {
        return Vector(Mask(a) & std::numeric_limits<long long>::max());
    }
    ORBITVIEW_AVX2 Mask signBit(Vector a) { return Mask(a) < 0; }
    ORBITVIEW_AVX2 bool any(Mask m) { return _mm256_movemask_pd(Vector(m)) != 0; }

    ORBITVIEW_AVX2 bool anyNaN(Vector a, Vector b) {
        const __m256d unordered = _mm256_cmp_pd(a, b, _CMP_UNORD_Q);
        return !_mm256_testz_pd(unordered, unordered);
    }

    ORBITVIEW_AVX2 Vector canonical(Vector value) {
        return _mm256_blendv_pd(value, _mm256_set1_pd(std::numeric_limits<double>::quiet_NaN()),
                                _mm256_cmp_pd(value, value, _CMP_UNORD_Q));
    }

    // Streaming in 16-byte halves, which need only malloc's alignment: the processor gathers
    // the halves of a line and writes it whole.
    template <bool streaming>
    ORBITVIEW_AVX2 void store(double* to, Vector value) {
        if constexpr (streaming) {
            _mm_stream_pd(to, _mm256_castpd256_pd128(value));
            _mm_stream_pd(to + 2, _mm256_extractf128_pd(value, 1));
        } else {
            _mm256_storeu_pd(to, value);
        }
    }

    // (x0 y0 x1 y1) and (x2 y2 x3 y3): pairs within each half, then halves swapped.
    template <bool streaming>
    ORBITVIEW_AVX2 void storePairs(double* to, Vector x, Vector y) {
        const __m256d low = _mm256_unpacklo_pd(x, y);   // x0 y0 | x2 y2
        const __m256d high = _mm256_unpackhi_pd(x, y);  // x1 y1 | x3 y3
        store<streaming>(to, _mm256_permute2f128_pd(low, high, 0x20));
        store<streaming>(to + 4, _mm256_permute2f128_pd(low, high, 0x31));
    }

    // The pixel of each of four points, as pixelOf: y and x truncated, y * width + x exact in
    // doubles (below 2^31), -1 outside, then converted.
    ORBITVIEW_AVX2 void storePixels(std::int32_t* to, Vector x, Vector y, Vector depth,
                                    Vector width, Vector height) {
        const __m256d zero = _mm256_setzero_pd();
        const __m256d infinity = _mm256_set1_pd(std::numeric_limits<double>::infinity());
        const __m256d inX =
            _mm256_and_pd(_mm256_cmp_pd(x, zero, _CMP_GE_OQ), _mm256_cmp_pd(x, width, _CMP_LT_OQ));
        const __m256d inY =
            _mm256_and_pd(_mm256_cmp_pd(y, zero, _CMP_GE_OQ), _mm256_cmp_pd(y, height, _CMP_LT_OQ));
        const __m256d inDepth = _mm256_and_pd(_mm256_cmp_pd(depth, zero, _CMP_GT_OQ),
                                              _mm256_cmp_pd(depth, infinity, _CMP_LT_OQ));
        const __m256d inside = _mm256_and_pd(_mm256_and_pd(inX, inY), inDepth);
        constexpr int toZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        const __m256d pixel = _mm256_add_pd(_mm256_mul_pd(_mm256_round_pd(y, toZero), width),
                                            _mm256_round_pd(x, toZero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvttpd_epi32(_mm256_blendv_pd(
                                                             _mm256_set1_pd(-1.0), pixel, inside)));
    }

    // Four consecutive doubles; four doubles rounded to float (to nearest) into consecutive
    // floats.
    ORBITVIEW_AVX2 Vector loadValues(const double* p) { return _mm256_loadu_pd(p); }
    ORBITVIEW_AVX2 void storeFloats(float* to, Vector value) {
        _mm_storeu_ps(to, _mm256_cvtpd_ps(value));
    }

    ORBITVIEW_AVX2 void fence() { _mm_sfence(); }
};

#undef ORBITVIEW_AVX2

}  // namespace
}  // namespace orbitview::detail
