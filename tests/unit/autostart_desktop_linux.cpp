/*
 * Checks the Linux autostart facility against real files in a temporary configuration folder. Each
 * call to the fixture's factory builds a new facility, so enable, disable and the query share
 * state only through the .desktop file. Some tests let enable write that file, others plant their
 * own text and see how it is read. The environment variables that choose the folder are overridden
 * per test and restored afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "autostart_support.h"
#include "core/paths.h"
#include "settings/autostart.h"
#include "settings/desktop_entry.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing entry shows up as a failed
// comparison.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DesktopAutostartTest : public ::testing::Test {
 protected:
  std::unique_ptr<AutostartFacility> facility(std::vector<std::string> args = {}) {
    return make_autostart_facility(sandbox.config().product_name, sandbox.config().identifier,
                                   std::move(args));
  }
  void write_entry(std::string_view text) {
    // The stream does not create folders, and enable may not have run yet. The temporary stream
    // closes at the end of its statement, so the text is on disk before a facility reads it.
    fs::create_directories(folder);
    std::ofstream(entry, std::ios::binary | std::ios::trunc) << text;
  }

  AutostartSandbox sandbox;
  // Mirrors the XDG_CONFIG_HOME value the sandbox sets. These members initialise in order: the
  // sandbox first, then the folder, then the entry path built from both.
  fs::path folder = sandbox.dir().path() / "config" / "autostart";
  fs::path entry = folder / (sandbox.config().identifier + ".desktop");
};

TEST_F(DesktopAutostartTest, EnableWritesTheEntryUnderXdgConfigHome) {
  ASSERT_TRUE(facility()->enable().has_value());
  EXPECT_EQ(read_bytes(entry),
            autostart_desktop_entry(sandbox.config().product_name, current_executable().string(), {}));
  // Written atomically: nothing but the entry is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST_F(DesktopAutostartTest, LaunchArgumentsFollowTheQuotedExecutable) {
  ASSERT_TRUE(facility({"--minimized", "a b"})->enable().has_value());
  const std::string text = read_bytes(entry);
  const std::string exec = "Exec=" + desktop_exec_value(current_executable().string(), {"--minimized", "a b"});
  // The newline in the search text proves that nothing follows the arguments on the Exec line.
  EXPECT_NE(text.find(exec + "\n"), std::string::npos) << text;
  // The expected line comes from the same function the facility's text is compared with, so this
  // pins the quoting on its own: "--minimized" stays bare and "a b" gets quotes.
  EXPECT_TRUE(exec.ends_with(" --minimized \"a b\""));
}

TEST_F(DesktopAutostartTest, FallsBackToHomeConfig) {
  // The sandbox has already set this variable, and it must be unset for the HOME fallback to be
  // reached.
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", path_utf8(sandbox.dir().path() / "home"));
  ASSERT_TRUE(facility()->enable().has_value());
  EXPECT_TRUE(fs::is_regular_file(sandbox.dir().path() / "home" / ".config" / "autostart" /
                                  (sandbox.config().identifier + ".desktop")));
}

TEST_F(DesktopAutostartTest, WithoutAnyConfigFolderEveryOperationFails) {
  ScopedEnv no_xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(facility()->enable().has_value());
  EXPECT_FALSE(facility()->disable().has_value());
  // An error rather than false: without a folder the state is unknown, not off.
  EXPECT_FALSE(facility()->is_enabled().has_value());
}

struct SwitchCase {
  const char* name;
  const char* extra;
  bool enabled;
};

class DesktopSwitchTest : public DesktopAutostartTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(DesktopSwitchTest, ReadsTheDesktopSwitches) {
  // The extra text lands at the end of the main group, so its lines count there unless it opens a
  // group of its own, as the last case does.
  write_entry(std::string("[Desktop Entry]\nType=Application\nExec=/bin/true\n") + GetParam().extra);
  auto r = facility()->is_enabled();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, GetParam().enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopSwitchTest,
    ::testing::Values(SwitchCase{"Plain", "", true},
                      SwitchCase{"Hidden", "Hidden=true\n", false},
                      SwitchCase{"GnomeOff", "X-GNOME-Autostart-enabled=false\n", false},
                      SwitchCase{"GnomeOn", "X-GNOME-Autostart-enabled=true\n", true},
                      SwitchCase{"HiddenInAnotherGroup", "[Desktop Action a]\nHidden=true\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DesktopAutostartTest, EnableRewritesASwitchedOffEntry) {
  write_entry("[Desktop Entry]\nHidden=true\n");
  ASSERT_TRUE(facility()->enable().has_value());
  // An expected compares equal to true only when it holds a value, so an error fails here too.
  EXPECT_EQ(facility()->is_enabled(), true);
}

TEST_F(DesktopAutostartTest, DisableDeletesTheFileAndAMissingOneIsTheSystemError) {
  ASSERT_TRUE(facility()->enable().has_value());
  ASSERT_TRUE(facility()->disable().has_value());
  EXPECT_FALSE(fs::exists(entry));
  auto again = facility()->disable();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "No such file or directory");
}

TEST_F(DesktopAutostartTest, UnreadableEntryIsAnError) {
  // Reading a directory fails on Linux with EISDIR, and that must not be mistaken for an entry
  // that is absent.
  fs::create_directories(entry);  // a folder where the file belongs
  auto r = facility()->is_enabled();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Is a directory");
}

}  // namespace
}  // namespace hx::test
