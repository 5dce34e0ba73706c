// The portal's restore tokens in the settings folder: one per kind, the
// newest replacing the old, an empty one forgetting, a damaged file read as
// none, nothing kept before the folder is known.

#include <gtest/gtest.h>

#include <fstream>

#include "capture_sources/source_id.h"
#include "capture_video/portal_tokens.h"
#include "test_host.h"

namespace hx {
namespace {

// The settings folder is set through a free function and outlives a fixture, so TearDown clears it
// before the next test. SetUp only names the folder; the first save has to create it.
class PortalTokensTest : public ::testing::Test {
 protected:
  void SetUp() override { set_share_settings_folder(dir_.path() / "settings"); }
  void TearDown() override { set_share_settings_folder(std::nullopt); }
  test::TempDir dir_;
};

// Forgetting the window token must leave "m2" for monitors, though both kinds share one file.
TEST_F(PortalTokensTest, KeptPerKindAndReplaced) {
  EXPECT_EQ(load_portal_restore_token(kPortalMonitors), std::nullopt);
  save_portal_restore_token(kPortalMonitors, "m1");
  save_portal_restore_token(kPortalWindows, "w1");
  save_portal_restore_token(kPortalMonitors, "m2");
  EXPECT_EQ(load_portal_restore_token(kPortalMonitors), "m2");
  EXPECT_EQ(load_portal_restore_token(kPortalWindows), "w1");
  save_portal_restore_token(kPortalWindows, "");
  EXPECT_EQ(load_portal_restore_token(kPortalWindows), std::nullopt);
  EXPECT_EQ(load_portal_restore_token(kPortalMonitors), "m2");
  // No temporary file may remain beside the real one after the saves.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "settings" / (std::string(kPortalTokensFile) + ".tmp")));
}

// Three kinds of damage: no JSON, JSON that is not an object, and a token that is not a string.
// The save then has to work over the last of them.
TEST_F(PortalTokensTest, DamagedFileIsNoTokenAndIsReplacedWhole) {
  std::filesystem::create_directories(dir_.path() / "settings");
  for (const char* text : {"{not json", "[1,2]", R"({"monitor":7})"}) {
    SCOPED_TRACE(text);
    std::ofstream(dir_.path() / "settings" / kPortalTokensFile) << text;
    EXPECT_EQ(load_portal_restore_token(kPortalMonitors), std::nullopt);
  }
  save_portal_restore_token(kPortalWindows, "w");
  EXPECT_EQ(load_portal_restore_token(kPortalWindows), "w");
}

// With no folder set, a save is dropped without an error and creates nothing on disk.
TEST_F(PortalTokensTest, NothingBeforeTheFolderIsKnown) {
  set_share_settings_folder(std::nullopt);
  save_portal_restore_token(kPortalMonitors, "m");
  EXPECT_EQ(load_portal_restore_token(kPortalMonitors), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "settings"));
}

}  // namespace
}  // namespace hx
