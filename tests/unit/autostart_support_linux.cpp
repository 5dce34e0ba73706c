/*
 * Plays the user's part on Linux by editing the .desktop file in place, and gives the errno text
 * for a missing entry. The switch-off expects the facility to have written an enabled entry first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "autostart_support.h"
#include "core/paths.h"

namespace hx::test {

namespace {

std::filesystem::path entry_path(const Config& config) {
  auto folder = roaming_app_data_dir("autostart");
  // A failed lookup is recorded without stopping, since ASSERT_TRUE cannot return from a function
  // that yields a value.
  EXPECT_TRUE(folder.has_value());
  return folder.value_or(std::filesystem::path()) / (config.identifier + ".desktop");
}

}  // namespace

void switch_off_like_the_user(const Config& config) {
  const auto path = entry_path(config);
  std::string text;
  {
    // The inner scope closes the reader before the same file is truncated below.
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string on = "X-GNOME-Autostart-enabled=true";
  const auto at = text.find(on);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, on.size(), "X-GNOME-Autostart-enabled=false");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void remove_autostart_traces(const Config&) {
  // The entry lives in the sandbox's temporary folder, which goes with it.
}

std::string missing_entry_text() { return std::generic_category().message(ENOENT); }

}  // namespace hx::test
