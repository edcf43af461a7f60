#pragma once

#include <immintrin.h>
#include <orbitview/camera/detail/avx2/Avx2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The AVX2 primitives of remap's rows: Avx2's doubles, a tile's map points four at a time, and
// one pixel's bilinear sum with its channels in the lanes of one vector.
namespace orbitview::detail {
namespace {

#define ORBITVIEW_REMAP_AVX2 __attribute__((always_inline, target("avx2"))) static inline

struct RemapAvx2 : Avx2 {
    static constexpr bool vector = true;
    static constexpr bool pairs = false;

    // Points i..i+3 of an interleaved map: (x0 y0 x1 y1), (x2 y2 x3 y3) into x and y.
    ORBITVIEW_REMAP_AVX2 void loadPairs(const double* p, Vector& x, Vector& y) {
        const __m256d a = _mm256_loadu_pd(p), b = _mm256_loadu_pd(p + 4);
        x = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0b11011000);
        y = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0b11011000);
    }

    ORBITVIEW_REMAP_AVX2 Vector floor(Vector v) {
        return _mm256_round_pd(v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }

    // Whole numbers 0 <= v < 2^52 as integers: v + 2^52 holds v in its low bits.
    ORBITVIEW_REMAP_AVX2 void storeIndices(std::int64_t* to, Vector v) {
        const __m256i bits = _mm256_castpd_si256(v + 0x1.0p52);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                            _mm256_sub_epi64(bits, _mm256_set1_epi64x(0x4330000000000000)));
    }

    // One bit a lane, lane 0 lowest.
    ORBITVIEW_REMAP_AVX2 unsigned bits(Mask m) {
        return static_cast<unsigned>(_mm256_movemask_pd(Vector(m)));
    }

    // A row's two source pixels, eight bytes at p: left holds the first pixel's four bytes,
    // right the four from the second's, as doubles.
    template <int C>
    ORBITVIEW_REMAP_AVX2 void rowOf(const unsigned char* p, Vector& left, Vector& right) {
        long long a;
        std::memcpy(&a, p, 8);
        const __m128i arranged = _mm_shuffle_epi8(
            _mm_cvtsi64_si128(a),
            _mm_setr_epi8(0, 1, 2, 3, C, C + 1, C + 2, C + 3, -1, -1, -1, -1, -1, -1, -1, -1));
        const __m256i values = _mm256_cvtepu8_epi32(arranged);
        left = _mm256_cvtepi32_pd(_mm256_castsi256_si128(values));
        right = _mm256_cvtepi32_pd(_mm256_extracti128_si256(values, 1));
    }

    // Sampler::bilinear's sum for a pixel whose four source pixels are inside, from the first
    // at p (eight bytes read in each row): w0 p00 + w1 p01 + w2 p10 + w3 p11 in that order,
    // plus a half, truncated. `room`: four bytes may be stored, the fourth in the next pixel.
    template <int C>
    ORBITVIEW_REMAP_AVX2 void bilinearOne(const unsigned char* p, std::size_t rowBytes, double w0,
                                          double w1, double w2, double w3, unsigned char* out,
                                          bool room) {
        Vector p00, p01, p10, p11;
        rowOf<C>(p, p00, p01);
        rowOf<C>(p + rowBytes, p10, p11);
        Vector v = _mm256_set1_pd(w0) * p00;
        v = v + _mm256_set1_pd(w1) * p01;
        v = v + _mm256_set1_pd(w2) * p10;
        v = v + _mm256_set1_pd(w3) * p11;
        const __m128i values = _mm256_cvttpd_epi32(v + 0.5);
        const std::int32_t packed = _mm_cvtsi128_si32(_mm_shuffle_epi8(
            values, _mm_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)));
        if (C == 4 || room)
            std::memcpy(out, &packed, 4);
        else
            std::memcpy(out, &packed, C);
    }
};

#undef ORBITVIEW_REMAP_AVX2

}  // namespace
}  // namespace orbitview::detail
