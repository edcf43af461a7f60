#pragma once

// A lens's forward arithmetic is written once, as a template over a math type M, so that the
// single-point forms (M's vector V = double) and every vector build of the batch (V a vector
// of an instruction set) run the same operations in the same order and give the same bits.
// M offers V, splat, sqrt, abs, signBit, any, atan2(y, x) (within 2 ulp of the C library's,
// the same bits in every build), norm(x, y) = sqrt(x^2 + y^2) without overflow and
// select(mask, a, b), mask ? a : b per lane; the arithmetic itself uses V's operators and
// comparisons as masks, and chooses per lane only through select (a V need not be one of the
// compiler's vectors, whose `?:` is per lane). Nothing else may be called: no C library function,
// whose bits differ between libraries. Such a template is declared ORBITVIEW_LENS_INLINE. A vector
// build names its target in ORBITVIEW_INSTRUCTION_SET before it includes anything; elsewhere it is
// empty.
#ifndef ORBITVIEW_INSTRUCTION_SET
#define ORBITVIEW_INSTRUCTION_SET
#endif
#define ORBITVIEW_LENS_INLINE __attribute__((always_inline)) ORBITVIEW_INSTRUCTION_SET inline
