/*
 * Checks a 4x4 matrix's row-major storage and its two in-place row operations. The tests start
 * from a matrix whose elements are all different, so an entry from the wrong row or column shows
 * up as a wrong number. The expected values are small integers or exact binary fractions, which
 * lets them be compared with plain equality.
 */
#include <gtest/gtest.h>
#include <orbitview/geometry/Matrix4.h>

#include "support/Bits.h"

namespace {

using orbitview::Matrix4;
using orbitview::testing::sameBits;

// Element i holds i + 1, so every element is told apart from every other.
Matrix4 numbered() {
    Matrix4 m;
    for (int i = 0; i < 16; ++i) m.elements[i] = i + 1;
    return m;
}

void expectRow(const Matrix4& m, int row, double a, double b, double c, double d) {
    EXPECT_EQ(m.at(row, 0), a) << "row " << row;
    EXPECT_EQ(m.at(row, 1), b) << "row " << row;
    EXPECT_EQ(m.at(row, 2), c) << "row " << row;
    EXPECT_EQ(m.at(row, 3), d) << "row " << row;
}

TEST(Matrix4, AtIsRowMajor) {
    Matrix4 m = numbered();
    const struct {
        int row, col, index;
    } cases[] = {{0, 0, 0}, {0, 3, 3}, {1, 0, 4}, {1, 2, 6}, {3, 3, 15}};
    for (const auto& c : cases) {
        // Comparing addresses shows that at() returns a reference into the storage at index 4 *
        // row + col, so (1, 2) is element 6, and not just an equal value.
        EXPECT_EQ(&m.at(c.row, c.col), &m.elements[c.index]);
    }
    m.at(2, 3) = -0.25;
    const Matrix4 reference = numbered();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(m.elements[i], i == 11 ? -0.25 : reference.elements[i]) << i;
    }
}

TEST(Matrix4, ScaleRowChangesOnlyThatRow) {
    Matrix4 m = numbered();
    m.scaleRow(1, 2);
    expectRow(m, 0, 1, 2, 3, 4);
    expectRow(m, 1, 10, 12, 14, 16);
    expectRow(m, 2, 9, 10, 11, 12);
    expectRow(m, 3, 13, 14, 15, 16);
}

TEST(Matrix4, AddScaledRowTakesSourceFactorDestination) {
    Matrix4 m = numbered();
    m.at(3, 0) = 0;
    m.at(3, 1) = 0;
    m.at(3, 2) = 0;
    m.at(3, 3) = 1;
    // Adds -1 times row 3 to row 0. Only the last column changes, 4 - 1 = 3, and swapped row
    // arguments would alter row 3 instead.
    m.addScaledRow(3, -1, 0);
    expectRow(m, 0, 1, 2, 3, 3);
    expectRow(m, 3, 0, 0, 0, 1);
}

TEST(Matrix4, AddScaledRowOntoItself) {
    Matrix4 m = numbered();
    m.at(2, 0) = 2;
    m.at(2, 1) = 4;
    m.at(2, 2) = 6;
    m.at(2, 3) = 8;
    m.addScaledRow(2, 0.5, 2);
    expectRow(m, 2, 3, 6, 9, 12);
}

// The product is rounded before the sum, as everywhere in the library.
TEST(Matrix4, AddScaledRowDoesNotFuse) {
    // The volatile read keeps the compiler from folding the product at compile time. The exact
    // square is 1 + 2^-29 + 2^-60, and rounding drops the last term, so the sum is +0. A fused
    // operation would leave 2^-60.
    volatile double fromMemory = 1 + 0x1p-30;
    Matrix4 m = numbered();
    m.at(0, 0) = fromMemory;
    m.at(1, 0) = -(1 + 0x1p-29);
    m.addScaledRow(0, fromMemory, 1);
    EXPECT_TRUE(sameBits(m.at(1, 0), 0.0));
}

}  // namespace
