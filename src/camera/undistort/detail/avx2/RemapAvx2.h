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

    // One bit a lane, lane 0 lowest.
    ORBITVIEW_REMAP_AVX2 unsigned bits(Mask m) {
        return static_cast<unsigned>(_mm256_movemask_pd(Vector(m)));
    }

    // The four bytes at p as doubles.
    ORBITVIEW_REMAP_AVX2 Vector bytesAt(const unsigned char* p) {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
    }

    // Sampler::bilinear's sum for a pixel whose four source pixels are inside, from the first
    // at p: w0 p00 + w1 p01 + w2 p10 + w3 p11 in that order, plus a half, truncated. `room`:
    // four bytes may be stored, the fourth in the next pixel.
    template <int C>
    ORBITVIEW_REMAP_AVX2 void bilinearOne(const unsigned char* p, std::size_t rowBytes, double w0,
                                          double w1, double w2, double w3, unsigned char* out,
                                          bool room) {
        Vector v = _mm256_set1_pd(w0) * bytesAt(p);
        v = v + _mm256_set1_pd(w1) * bytesAt(p + C);
        v = v + _mm256_set1_pd(w2) * bytesAt(p + rowBytes);
        v = v + _mm256_set1_pd(w3) * bytesAt(p + rowBytes + C);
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
