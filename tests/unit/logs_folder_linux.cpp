#include <gtest/gtest.h>

#include "core/log.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

struct FolderCase {
  const char* name;
  std::optional<std::string> xdg_state_home;  // "{dir}" stands for the test folder
  std::optional<std::string> home;
  std::optional<std::string> tmpdir;
  const char* expected;  // below the test folder
};

class LogsFolderLinuxTest : public ::testing::TestWithParam<FolderCase> {};

std::optional<std::string> fill(const std::optional<std::string>& v, const std::string& dir) {
  if (!v) return std::nullopt;
  std::string s = *v;
  if (auto at = s.find("{dir}"); at != std::string::npos) s.replace(at, 5, dir);
  return s;
}

TEST_P(LogsFolderLinuxTest, AllFourLogsLandInTheResolvedFolder) {
  const auto& c = GetParam();
  TempDir dir;
  LogFolder isolated;  // resets the main log; its variable is replaced below
  ScopedEnv state("XDG_STATE_HOME", fill(c.xdg_state_home, dir.path().string()));
  ScopedEnv home("HOME", fill(c.home, dir.path().string()));
  ScopedEnv tmp("TMPDIR", fill(c.tmpdir, dir.path().string()));

  const auto expected = dir.path() / c.expected / "chat.halvex.desktop";
  EXPECT_EQ(log_folder(), expected);
  log_line("m");
  log_permission_line("p");
  log_notification_line("n");
  log_link_line("l");
  for (const char* name : {"screen-capture.log", "permissions.log", "notifications.log", "link-open.log"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(expected / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogsFolderLinuxTest,
    ::testing::Values(
        FolderCase{"StateHome", "{dir}/state", "{dir}/home", "{dir}/tmp", "state"},
        FolderCase{"NoStateHomeUsesHome", std::nullopt, "{dir}/home", "{dir}/tmp", "home/.local/state"},
        FolderCase{"RelativeStateHomeIsIgnored", "relative/state", "{dir}/home", "{dir}/tmp",
                   "home/.local/state"},
        FolderCase{"EmptyStateHomeIsIgnored", "", "{dir}/home", "{dir}/tmp", "home/.local/state"},
        FolderCase{"NeitherFallsBackToTemp", std::nullopt, std::nullopt, "{dir}/tmp", "tmp"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogsFolderLinuxFallbackTest, WithoutAnyVariableTheSystemTempFolderIsUsed) {
  LogFolder isolated;
  ScopedEnv state("XDG_STATE_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  ScopedEnv tmp("TMPDIR", std::nullopt);
  EXPECT_EQ(log_folder(), std::filesystem::path("/tmp/chat.halvex.desktop"));
}

TEST(LogsDisplayPathLinuxTest, KeepsForwardSlashes) {
  EXPECT_EQ(display_path(std::filesystem::path("/home/u/.config") / "chat.halvex.desktop" / "diagnostics"),
            "/home/u/.config/chat.halvex.desktop/diagnostics");
  EXPECT_EQ(display_path("/tmp/журнал файл.txt"), "/tmp/журнал файл.txt");
}

}  // namespace
}  // namespace hx::test
