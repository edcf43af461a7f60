/*
 * Compares image points by the bits of their fields, because == calls a NaN unequal to itself and
 * cannot tell -0.0 from 0.0. The result names the first field that differs and stops there.
 */
#pragma once

#include <gtest/gtest.h>
#include <orbitview/camera/ImagePoint.h>

#include <cstdio>
#include <string>

#include "support/Bits.h"

namespace orbitview::testing {

inline std::string hex(double value) {
    // Room for 0x, 16 digits and the closing null, 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(bitsOf(value)));
    return text;
}

// Same bits in all four fields, NaN payloads and signs of zero included.
inline ::testing::AssertionResult sameBits(const ImagePoint& actual, const ImagePoint& expected) {
    const double a[] = {actual.x, actual.y, actual.depth, actual.zOverW};
    const double e[] = {expected.x, expected.y, expected.depth, expected.zOverW};
    const char* names[] = {"x", "y", "depth", "zOverW"};
    for (int i = 0; i < 4; ++i) {
        if (bitsOf(a[i]) != bitsOf(e[i])) {
            // The hexadecimal form shows differences that the decimal one hides.
            return ::testing::AssertionFailure()
                   << names[i] << " is " << a[i] << " (" << hex(a[i]) << "), expected " << e[i]
                   << " (" << hex(e[i]) << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace orbitview::testing
