/*
 * Checks that the configuration record carries a 128-pixel icon that passes the shared checks and
 * keeps partly transparent pixels.
 */
#include <gtest/gtest.h>

#include "config_icon_checks.h"

namespace hx {
namespace {

TEST(ConfigIconLoadTest, RecordCarriesTheEmbeddedIcon) {
  const Config config = make_config();
  expect_application_icon(config.icon, 128);
  // The PNG's anti-aliased edge survives decoding.
  bool partial = false;
  // Alpha is every fourth byte, starting at 3.
  for (std::size_t i = 3; i < config.icon->rgba.size(); i += 4) {
    partial = partial || (config.icon->rgba[i] > 0 && config.icon->rgba[i] < 255);
  }
  EXPECT_TRUE(partial);
}

}  // namespace
}  // namespace hx
