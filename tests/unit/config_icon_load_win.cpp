/*
 * Checks the configuration record's icon against the shared checks at the system's large icon
 * size.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "config_icon_checks.h"

namespace hx {
namespace {

TEST(ConfigIconLoadTest, RecordCarriesTheResourceIconAtLargeIconSize) {
  int size = GetSystemMetrics(SM_CXICON);
  // GetSystemMetrics answers 0 on failure.
  if (size < 1) size = 32;
  expect_application_icon(make_config().icon, size);
}

}  // namespace
}  // namespace hx
