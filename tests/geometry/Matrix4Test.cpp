#include <gtest/gtest.h>

#include "geometry/Vec3.h"

using orbitview::Vec3;

TEST(Vec3, Placeholder3) { EXPECT_EQ(Vec3(1, 2, 3).y, 2); }
