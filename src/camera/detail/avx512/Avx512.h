#pragma once

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

// The AVX-512F primitives of the vector builds, without FMA: eight doubles a vector. Each
// function carries its instruction set itself, so that files including this build with any
// flags and nothing here runs on a processor without AVX-512.
namespace orbitview::detail {
namespace {

#define ORBITVIEW_AVX512 __attribute__((always_inline, target("avx512f"))) static inline

struct Avx512 {
    using Vector = __m512d;
    using V = Vector;
    using Mask = decltype(Vector{} < Vector{});
    static constexpr std::size_t width = 8;
    static constexpr bool alignLoads = true;

    ORBITVIEW_AVX512 Vector broadcast(double value) { return _mm512_set1_pd(value); }
    ORBITVIEW_AVX512 Vector splat(double value) { return _mm512_set1_pd(value); }

    // The 24 coordinates of points i..i+7 in three loads; two two-source
    // permutations gather each coordinate: five lanes from the first two
    // registers, three more from the third.
    ORBITVIEW_AVX512 void load(const double* p, Vector& x, Vector& y, Vector& z) {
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

    ORBITVIEW_AVX512 Vector add(Vector a, Vector b) { return _mm512_add_pd(a, b); }
    ORBITVIEW_AVX512 Vector mul(Vector a, Vector b) { return _mm512_mul_pd(a, b); }
    ORBITVIEW_AVX512 Vector div(Vector a, Vector b) { return _mm512_div_pd(a, b); }
    // The masked form, as the plain one leaves GCC warning of an undefined source.
    ORBITVIEW_AVX512 Vector sqrt(Vector a) { return _mm512_mask_sqrt_pd(a, 0xff, a); }
    ORBITVIEW_AVX512 Vector abs(Vector a) {
        return Vector(Mask(a) & std::numeric_limits<long long>::max());
    }
    ORBITVIEW_AVX512 Mask signBit(Vector a) { return Mask(a) < 0; }
    ORBITVIEW_AVX512 bool any(Mask m) {
        return _mm512_test_epi64_mask(__m512i(m), __m512i(m)) != 0;
    }

    // Comparisons into the processor's own mask registers, and a choice and a sign test by
    // them, for a caller that tests its masks with no vector between (the lens blocks): the
    // results of the operators above and of signBit, and the choice of `?:`, without spelling
    // each mask out as a vector.
    using NativeMask = __mmask8;
    // Ordered for <, >, <=, >= and == (false where either is NaN), unordered for != (true).
#define ORBITVIEW_AVX512_COMPARISON(name, predicate)       \
    ORBITVIEW_AVX512 NativeMask name(Vector a, Vector b) { \
        return _mm512_cmp_pd_mask(a, b, predicate);        \
    }
    ORBITVIEW_AVX512_COMPARISON(less, _CMP_LT_OQ)
    ORBITVIEW_AVX512_COMPARISON(greater, _CMP_GT_OQ)
    ORBITVIEW_AVX512_COMPARISON(lessOrEqual, _CMP_LE_OQ)
    ORBITVIEW_AVX512_COMPARISON(greaterOrEqual, _CMP_GE_OQ)
    ORBITVIEW_AVX512_COMPARISON(equal, _CMP_EQ_OQ)
    ORBITVIEW_AVX512_COMPARISON(notEqual, _CMP_NEQ_UQ)
#undef ORBITVIEW_AVX512_COMPARISON
    ORBITVIEW_AVX512 NativeMask signBitOf(Vector a) {
        return _mm512_cmplt_epi64_mask(_mm512_castpd_si512(a), _mm512_setzero_si512());
    }
    // s outside [low, high], for 0 < low <= high finite and s not negative: the bits of such
    // doubles are in the order of their values, so one unsigned comparison of s's bits less
    // low's tells; a NaN counts as outside.
    ORBITVIEW_AVX512 NativeMask outsideRangeOf(Vector s, double low, double high) {
        const long long lowBits = std::bit_cast<long long>(low);
        const __m512i offset = _mm512_sub_epi64(_mm512_castpd_si512(s), _mm512_set1_epi64(lowBits));
        return _mm512_cmpgt_epu64_mask(offset,
                                       _mm512_set1_epi64(std::bit_cast<long long>(high) - lowBits));
    }
    ORBITVIEW_AVX512 Vector choose(NativeMask m, Vector a, Vector b) {
        return _mm512_mask_blend_pd(m, b, a);
    }

    ORBITVIEW_AVX512 bool anyNaN(Vector a, Vector b) {
        return _mm512_cmp_pd_mask(a, b, _CMP_UNORD_Q) != 0;
    }

    ORBITVIEW_AVX512 Vector canonical(Vector value) {
        return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(value, value, _CMP_UNORD_Q), value,
                                    _mm512_set1_pd(std::numeric_limits<double>::quiet_NaN()));
    }

    // Streaming in 16-byte quarters, which need only malloc's alignment: the processor gathers
    // the quarters of a line and writes it whole.
    template <bool streaming>
    ORBITVIEW_AVX512 void store(double* to, Vector value) {
        if constexpr (streaming) {
            // The zero-masked forms, for the same reason as sqrt's.
            const __m256d low = _mm512_maskz_extractf64x4_pd(0xf, value, 0);
            const __m256d high = _mm512_maskz_extractf64x4_pd(0xf, value, 1);
            _mm_stream_pd(to, _mm256_castpd256_pd128(low));
            _mm_stream_pd(to + 2, _mm256_extractf128_pd(low, 1));
            _mm_stream_pd(to + 4, _mm256_castpd256_pd128(high));
            _mm_stream_pd(to + 6, _mm256_extractf128_pd(high, 1));
        } else {
            _mm512_storeu_pd(to, value);
        }
    }

    // x0 y0 x1 y1 x2 y2 x3 y3, then points 4..7: lane i of the result takes x or y of point
    // i / 2 (first store) or 4 + i / 2 (second).
    template <bool streaming>
    ORBITVIEW_AVX512 void storePairs(double* to, Vector x, Vector y) {
        store<streaming>(to,
                         _mm512_permutex2var_pd(x, _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11), y));
        store<streaming>(
            to + 8, _mm512_permutex2var_pd(x, _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15), y));
    }

    // The pixel of each of eight points, as pixelOf: y and x truncated, y * width + x exact
    // in doubles (below 2^31), -1 outside, then converted (the zero-masked forms, for the
    // same reason as sqrt's).
    ORBITVIEW_AVX512 void storePixels(std::int32_t* to, Vector x, Vector y, Vector depth,
                                      Vector width, Vector height) {
        const __m512d zero = _mm512_setzero_pd();
        __mmask8 inside = _mm512_cmp_pd_mask(x, zero, _CMP_GE_OQ);
        inside = _mm512_mask_cmp_pd_mask(inside, x, width, _CMP_LT_OQ);
        inside = _mm512_mask_cmp_pd_mask(inside, y, zero, _CMP_GE_OQ);
        inside = _mm512_mask_cmp_pd_mask(inside, y, height, _CMP_LT_OQ);
        inside = _mm512_mask_cmp_pd_mask(inside, depth, zero, _CMP_GT_OQ);
        inside = _mm512_mask_cmp_pd_mask(
            inside, depth, _mm512_set1_pd(std::numeric_limits<double>::infinity()), _CMP_LT_OQ);
        constexpr int toZero = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
        const __m512d pixel =
            _mm512_add_pd(_mm512_mul_pd(_mm512_maskz_roundscale_pd(0xff, y, toZero), width),
                          _mm512_maskz_roundscale_pd(0xff, x, toZero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm512_maskz_cvttpd_epi32(
                                0xff, _mm512_mask_blend_pd(inside, _mm512_set1_pd(-1.0), pixel)));
    }

    // Eight consecutive doubles; eight doubles rounded to float (to nearest) into consecutive
    // floats (the zero-masked form, for the same reason as sqrt's).
    ORBITVIEW_AVX512 Vector loadValues(const double* p) { return _mm512_loadu_pd(p); }
    ORBITVIEW_AVX512 void storeFloats(float* to, Vector value) {
        _mm256_storeu_ps(to, _mm512_maskz_cvtpd_ps(0xff, value));
    }

    ORBITVIEW_AVX512 void fence() { _mm_sfence(); }
};

#undef ORBITVIEW_AVX512

}  // namespace
}  // namespace orbitview::detail
