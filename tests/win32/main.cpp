#include <gtest/gtest.h>

#include "platform/win32/runtime.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // As halvex.exe does before its first window.
  hx::win32::use_per_monitor_dpi();
  return RUN_ALL_TESTS();
}
