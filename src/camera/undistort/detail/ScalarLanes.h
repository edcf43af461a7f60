#pragma once

#include <orbitview/camera/lens/detail/LensMath.h>

#include <cstddef>

namespace orbitview::detail {
namespace {

// The single-point math with the loads and stores of a vector build one lane wide.
struct ScalarLanes : ScalarMath {
    static constexpr std::size_t width = 1;
    ORBITVIEW_LENS_INLINE static double loadValues(const double* p) { return *p; }
    template <bool /*streaming*/>
    ORBITVIEW_LENS_INLINE static void store(double* to, double value) {
        *to = value;
    }
    template <bool /*streaming*/>
    ORBITVIEW_LENS_INLINE static void storePairs(double* to, double x, double y) {
        to[0] = x;
        to[1] = y;
    }
    ORBITVIEW_LENS_INLINE static void storeFloats(float* to, double value) {
        *to = static_cast<float>(value);
    }
};

}  // namespace
}  // namespace orbitview::detail
