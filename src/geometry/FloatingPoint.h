#pragma once

#include <cfloat>

// The library promises the same bits on every compiler and processor. That
// holds only with strict IEEE 754 double arithmetic: no fast-math, no excess
// precision. Fused multiply-add contraction is switched off by the flags that
// the exported CMake targets and the pkg-config file carry to every consumer.
#if defined(__FAST_MATH__)
#error "orbitview needs IEEE 754 arithmetic: do not compile it with -ffast-math"
#endif

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "orbitview needs doubles evaluated in double precision (FLT_EVAL_METHOD 0)"
#endif
