#include "LensBounds.h"

#include <immintrin.h>

namespace orbitview::bench {

namespace {

#define ORBITVIEW_BOUND __attribute__((target("avx512f")))

// Square roots of s + 1, s + 2, ... and quotients x / (z + 1/1024), x / (z + 2/1024), ...:
// every one a result of its own, so that none can be left out or shared, and none waits on
// another, which is as fast as the divider takes them.
ORBITVIEW_BOUND void divisionLoop(int divisions, int roots, const double* xyz, double* x, double* y,
                                  std::size_t count) {
    const __m512d one = _mm512_set1_pd(1.0), step = _mm512_set1_pd(0x1p-10);
    for (std::size_t i = 0; i < count; i += 8) {
        const __m512d px = _mm512_loadu_pd(xyz + i);
        const __m512d py = _mm512_loadu_pd(xyz + count + i);
        const __m512d pz = _mm512_loadu_pd(xyz + 2 * count + i);
        __m512d s = _mm512_add_pd(_mm512_mul_pd(px, px), _mm512_mul_pd(py, py));
        __m512d a = px;
        for (int r = 0; r < roots; ++r) {
            s = _mm512_add_pd(s, one);
            a = _mm512_add_pd(a, _mm512_mask_sqrt_pd(s, 0xff, s));
        }
        __m512d q = pz, b = py;
        for (int d = 0; d < divisions; ++d) {
            q = _mm512_add_pd(q, step);
            b = _mm512_add_pd(b, _mm512_div_pd(px, q));
        }
        _mm512_storeu_pd(x + i, a);
        _mm512_storeu_pd(y + i, b);
    }
}

// The multiplies in four independent chains of products by a number near 1.
ORBITVIEW_BOUND void multiplyLoop(int multiplies, const double* xyz, double* x, double* y,
                                  std::size_t count) {
    const __m512d c = _mm512_set1_pd(0.9999999);
    for (std::size_t i = 0; i < count; i += 8) {
        __m512d a0 = _mm512_loadu_pd(xyz + i);
        __m512d a1 = _mm512_loadu_pd(xyz + count + i);
        __m512d a2 = _mm512_loadu_pd(xyz + 2 * count + i);
        __m512d a3 = _mm512_add_pd(a0, a1);
        int m = 0;
        for (; m + 4 <= multiplies; m += 4) {
            a0 = _mm512_mul_pd(a0, c);
            a1 = _mm512_mul_pd(a1, c);
            a2 = _mm512_mul_pd(a2, c);
            a3 = _mm512_mul_pd(a3, c);
        }
        for (; m < multiplies; ++m) a0 = _mm512_mul_pd(a0, c);
        _mm512_storeu_pd(x + i, _mm512_add_pd(a0, a1));
        _mm512_storeu_pd(y + i, _mm512_add_pd(a2, a3));
    }
}

#undef ORBITVIEW_BOUND

}  // namespace

bool boundsAvailable() { return __builtin_cpu_supports("avx512f"); }

void divisionBound(const LensCost& cost, const double* xyz, double* x, double* y,
                   std::size_t count) {
    divisionLoop(cost.divisions, cost.roots, xyz, x, y, count);
}

void multiplyBound(const LensCost& cost, const double* xyz, double* x, double* y,
                   std::size_t count) {
    multiplyLoop(cost.multiplies, xyz, x, y, count);
}

}  // namespace orbitview::bench
