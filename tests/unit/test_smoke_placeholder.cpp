/*
 * Only proves that the unit test program builds and runs one trivial assertion.
 */
#include <gtest/gtest.h>
TEST(Placeholder, Builds) { EXPECT_EQ(1 + 1, 2); }
