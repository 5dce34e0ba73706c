#include <gtest/gtest.h>

#include "core/crash.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests run in a fresh process; "threadsafe" re-executes the runner,
  // which the test host's threads need.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  return RUN_ALL_TESTS();
}
