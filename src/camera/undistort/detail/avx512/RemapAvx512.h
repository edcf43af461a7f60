#pragma once

#include <immintrin.h>
#include <orbitview/camera/detail/avx512/Avx512.h>
#include <orbitview/camera/undistort/detail/avx2/RemapAvx2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The AVX-512F primitives of remap's rows: Avx512's doubles, a tile's map points eight at a
// time, and the bilinear sums of two pixels at once, each pixel's channels in four lanes.
namespace orbitview::detail {
namespace {

#define ORBITVIEW_REMAP_AVX512 __attribute__((always_inline, target("avx512f"))) static inline

struct RemapAvx512 : Avx512 {
    static constexpr bool vector = true;
    static constexpr bool pairs = true;

    // Points i..i+7 of an interleaved map: the even values into x, the odd into y.
    ORBITVIEW_REMAP_AVX512 void loadPairs(const double* p, Vector& x, Vector& y) {
        const __m512d a = _mm512_loadu_pd(p), b = _mm512_loadu_pd(p + 8);
        x = _mm512_permutex2var_pd(a, _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14), b);
        y = _mm512_permutex2var_pd(a, _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15), b);
    }

    ORBITVIEW_REMAP_AVX512 Vector floor(Vector v) {
        return _mm512_maskz_roundscale_pd(0xff, v, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
    }

    // Whole numbers 0 <= v < 2^52 as integers: v + 2^52 holds v in its low bits.
    ORBITVIEW_REMAP_AVX512 void storeIndices(std::int64_t* to, Vector v) {
        const __m512i bits = _mm512_castpd_si512(v + 0x1.0p52);
        _mm512_storeu_si512(to, _mm512_sub_epi64(bits, _mm512_set1_epi64(0x4330000000000000)));
    }

    ORBITVIEW_REMAP_AVX512 unsigned bits(Mask m) {
        return _mm512_test_epi64_mask(__m512i(m), __m512i(m));
    }

    // A row's two source pixels (c0 and c0 + 1) of pixels i and i + 1, eight bytes at p and
    // eight at q: left holds c0 of i, then of i + 1, right c0 + 1 of each, four channels a
    // pixel, as doubles.
    template <int C>
    ORBITVIEW_REMAP_AVX512 void rowPair(const unsigned char* p, const unsigned char* q,
                                        Vector& left, Vector& right) {
        long long a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, q, 8);
        const __m128i both = _mm_insert_epi64(_mm_cvtsi64_si128(a), b, 1);
        const __m128i arranged =
            _mm_shuffle_epi8(both, _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, C, C + 1, C + 2, C + 3,
                                                 8 + C, 9 + C, 10 + C, 11 + C));
        const __m512i values = _mm512_maskz_cvtepu8_epi32(0xffff, arranged);
        left = _mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_extracti64x4_epi64(0xf, values, 0));
        right = _mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_extracti64x4_epi64(0xf, values, 1));
    }

    // Weights i and i + 1, each in four lanes (eight weights read).
    ORBITVIEW_REMAP_AVX512 Vector weightPair(const double* w) {
        return _mm512_maskz_permutexvar_pd(0xff, _mm512_setr_epi64(0, 0, 0, 0, 1, 1, 1, 1),
                                           _mm512_loadu_pd(w));
    }

    // RemapAvx2::bilinearOne for pixels i and i + 1 (first source pixels at p and q), stored
    // one after the other; `room`: eight bytes may be stored, the last in the next pixels.
    template <int C>
    ORBITVIEW_REMAP_AVX512 void bilinearPair(const unsigned char* p, const unsigned char* q,
                                             std::size_t rowBytes, const double* w0,
                                             const double* w1, const double* w2, const double* w3,
                                             unsigned char* out, bool room) {
        Vector p00, p01, p10, p11;
        rowPair<C>(p, q, p00, p01);
        rowPair<C>(p + rowBytes, q + rowBytes, p10, p11);
        Vector v = weightPair(w0) * p00;
        v = v + weightPair(w1) * p01;
        v = v + weightPair(w2) * p10;
        v = v + weightPair(w3) * p11;
        // Pixel i's values in the low 128 bits, their low bytes to bytes 0..C-1; pixel i + 1's
        // in the high, to bytes C..2C-1 of that half; the halves or'ed.
        const __m256i values = _mm512_maskz_cvttpd_epi32(0xff, v + 0.5);
        const char d = C == 4 ? 12 : -1;
        const __m256i bytes = _mm256_shuffle_epi8(
            values,
            _mm256_setr_epi8(0, 4, 8, d, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                             C == 4 ? -1 : 0, C == 4 ? 0 : 4, C == 4 ? 4 : 8, C == 4 ? 8 : -1,
                             C == 4 ? 12 : -1, -1, -1, -1, -1, -1, -1, -1, -1));
        const __m128i packed =
            _mm_or_si128(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
        if (C == 4 || room) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
        } else {
            alignas(16) unsigned char staged[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(staged), packed);
            std::memcpy(out, staged, 2 * C);
        }
    }

    template <int C>
    ORBITVIEW_REMAP_AVX512 void bilinearOne(const unsigned char* p, std::size_t rowBytes, double w0,
                                            double w1, double w2, double w3, unsigned char* out,
                                            bool room) {
        RemapAvx2::bilinearOne<C>(p, rowBytes, w0, w1, w2, w3, out, room);
    }
};

#undef ORBITVIEW_REMAP_AVX512

}  // namespace
}  // namespace orbitview::detail
