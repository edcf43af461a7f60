/*
 * Compares doubles and vectors by bit pattern for tests that must notice a difference in the last
 * place. The scalar forms return bool; the vector forms apply them to each component and return a
 * gtest result that carries both vectors in its failure message.
 */
#pragma once

#include <gtest/gtest.h>
#include <orbitview/geometry/Vec3.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>

namespace orbitview::testing {

inline std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

// Same bit pattern, except that +0 and -0 count as equal and any NaN matches
// any NaN: the two freedoms that the arithmetic leaves open.
inline bool sameValue(double a, double b) {
    // NaN has to be handled first, since it compares unequal even to itself and its bits may
    // differ.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (a == 0.0 && b == 0.0) return true;
    return bitsOf(a) == bitsOf(b);
}

// Tells +0 from -0 and one NaN pattern from another, unlike sameValue.
inline bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

inline ::testing::AssertionResult sameValue(const Vec3& actual, const Vec3& expected) {
    if (sameValue(actual.x, expected.x) && sameValue(actual.y, expected.y) &&
        sameValue(actual.z, expected.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "actual " << ::testing::PrintToString(actual)
                                         << " expected " << ::testing::PrintToString(expected);
}

inline ::testing::AssertionResult sameBits(const Vec3& actual, const Vec3& expected) {
    if (sameBits(actual.x, expected.x) && sameBits(actual.y, expected.y) &&
        sameBits(actual.z, expected.z)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "actual " << ::testing::PrintToString(actual)
                                         << " expected " << ::testing::PrintToString(expected);
}

}  // namespace orbitview::testing

namespace orbitview {

// Declared in the namespace of Vec3 so that gtest finds it by argument-dependent lookup. Hexfloat
// writes finite values exactly, so neighbouring doubles print differently.
inline void PrintTo(const Vec3& v, std::ostream* os) {
    *os << std::hexfloat << "(" << v.x << ", " << v.y << ", " << v.z << ")" << std::defaultfloat;
}

}  // namespace orbitview
