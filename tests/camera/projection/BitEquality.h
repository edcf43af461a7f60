#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "camera/ImagePoint.h"

namespace orbitview::testing {

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Same bits in all four fields, NaN payloads and signs of zero included.
inline ::testing::AssertionResult sameBits(const ImagePoint& actual, const ImagePoint& expected) {
    const double a[] = {actual.x, actual.y, actual.depth, actual.zOverW};
    const double e[] = {expected.x, expected.y, expected.depth, expected.zOverW};
    const char* names[] = {"x", "y", "depth", "zOverW"};
    for (int i = 0; i < 4; ++i) {
        if (bitsOf(a[i]) != bitsOf(e[i])) {
            return ::testing::AssertionFailure()
                   << names[i] << " is " << a[i] << " (0x" << std::hex << bitsOf(a[i])
                   << "), expected " << e[i] << " (0x" << bitsOf(e[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace orbitview::testing
