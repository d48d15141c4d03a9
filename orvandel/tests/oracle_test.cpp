#include <gtest/gtest.h>
TEST(OraclePlaceholder, Pending) {}
