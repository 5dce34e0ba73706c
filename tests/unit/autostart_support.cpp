/*
 * Gives each autostart test its own folder and names, and clears its entries on destruction.
 */
#include "autostart_support.h"

#include <fmt/format.h>

#include <random>

#include "core/paths.h"

namespace hx::test {

namespace {

Config isolated_config() {
  std::random_device rd;
  const unsigned run = rd();
  Config config = test_config();
  config.product_name = fmt::format("HalvexTest{:08x}", run);
  config.identifier = fmt::format("chat.halvex.test{:08x}", run);
  return config;
}

}  // namespace

AutostartSandbox::AutostartSandbox()
    : xdg_config_("XDG_CONFIG_HOME", path_utf8(dir_.path() / "config")), config_(isolated_config()) {}

// The body runs before the members are destroyed, so XDG_CONFIG_HOME still points into the sandbox
// during the removal.
AutostartSandbox::~AutostartSandbox() { remove_autostart_traces(config_); }

}  // namespace hx::test
