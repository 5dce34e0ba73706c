#include <gtest/gtest.h>

#include "core/log.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

TEST(LogsFolderWinTest, LocalAppDataIsTheBase) {
  LogFolder folder;
  EXPECT_EQ(log_folder(), folder.base() / "chat.halvex.desktop");
  log_line("m");
  EXPECT_TRUE(std::filesystem::is_regular_file(folder.file("screen-capture.log")));
}

TEST(LogsFolderWinTest, WithoutLocalAppDataAllFourLogsGoToTheTempFolder) {
  TempDir dir;
  LogFolder isolated;  // resets the main log; its variable is removed below
  const std::string temp = path_to_utf8(dir.path());
  ScopedEnv local("LOCALAPPDATA", std::nullopt);
  ScopedEnv tmp("TMP", temp);
  ScopedEnv tmp2("TEMP", temp);

  const auto expected = dir.path() / "chat.halvex.desktop";
  EXPECT_TRUE(std::filesystem::equivalent(log_folder().parent_path(), dir.path()))
      << path_to_utf8(log_folder());
  log_line("m");
  log_permission_line("p");
  log_notification_line("n");
  log_link_line("l");
  for (const char* name : {"screen-capture.log", "permissions.log", "notifications.log", "link-open.log"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(expected / name)) << name;
  }
}

TEST(LogsDisplayPathWinTest, UsesBackslashes) {
  EXPECT_EQ(display_path(std::filesystem::path(L"C:/Users/u/AppData/Roaming") / L"chat.halvex.desktop" /
                         L"diagnostics"),
            "C:\\Users\\u\\AppData\\Roaming\\chat.halvex.desktop\\diagnostics");
  EXPECT_EQ(display_path(std::filesystem::path(L"C:\\tmp\\журнал.txt")), "C:\\tmp\\журнал.txt");
}

}  // namespace
}  // namespace hx::test
