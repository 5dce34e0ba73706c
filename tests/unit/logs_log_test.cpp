#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <latch>
#include <set>
#include <thread>

#include "core/clock.h"
#include "core/log.h"
#include "core/log_testing.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

constexpr const char* kMain = "screen-capture.log";

class LogsTest : public ::testing::Test {
 protected:
  LogFolder folder;
};

enum class Unit { kMs, kS };

struct FileCase {
  const char* name;
  void (*write)(std::string_view) noexcept;
  const char* file;
  Unit unit;
};

class LogsFileTest : public LogsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(LogsFileTest, WritesStampedLinesInOrder) {
  const auto& c = GetParam();
  const std::string first = "[capture-video] кадр 1920×1080, [скобки] и\tтабуляция";
  const std::int64_t before = detail::unix_time_100ns();
  c.write(first);
  c.write("второй");
  const std::int64_t after = detail::unix_time_100ns();

  const auto lines = folder.lines(c.file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, first);
  EXPECT_EQ(lines[1].message, "второй");
  const std::int64_t per_unit = c.unit == Unit::kMs ? 10'000 : 10'000'000;
  for (const auto& l : lines) {
    EXPECT_GE(l.stamp, before / per_unit);
    EXPECT_LE(l.stamp, after / per_unit);
  }
  EXPECT_LE(lines[0].stamp, lines[1].stamp);

  // The stamps count from 1970 in the system's real time.
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::int64_t now_units = c.unit == Unit::kMs
                                     ? std::chrono::duration_cast<std::chrono::milliseconds>(now).count()
                                     : std::chrono::duration_cast<std::chrono::seconds>(now).count();
  EXPECT_NEAR(static_cast<double>(lines[1].stamp), static_cast<double>(now_units),
              c.unit == Unit::kMs ? 5000.0 : 5.0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogsFileTest,
    ::testing::Values(FileCase{"Main", &log_line, kMain, Unit::kMs},
                      FileCase{"Permissions", &log_permission_line, "permissions.log", Unit::kS},
                      FileCase{"Notifications", &log_notification_line, "notifications.log", Unit::kMs},
                      FileCase{"Links", &log_link_line, "link-open.log", Unit::kMs}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogsTest, EachWriterKeepsToItsOwnFile) {
  log_notification_line("toast");
  log_link_line("link");
  EXPECT_EQ(folder.messages("notifications.log"), std::vector<std::string>{"toast"});
  EXPECT_EQ(folder.messages("link-open.log"), std::vector<std::string>{"link"});
  EXPECT_FALSE(std::filesystem::exists(folder.file(kMain)));
  EXPECT_FALSE(std::filesystem::exists(folder.file("permissions.log")));
}

TEST_F(LogsTest, PermissionLineIsWrittenTwice) {
  const std::int64_t before = detail::unix_time_100ns();
  log_permission_line("media: микрофон разрешён для https://halvex.chat");
  const std::int64_t after = detail::unix_time_100ns();

  const auto bare = folder.lines("permissions.log");
  ASSERT_EQ(bare.size(), 1u);
  EXPECT_EQ(bare[0].message, "media: микрофон разрешён для https://halvex.chat");
  EXPECT_GE(bare[0].stamp, before / 10'000'000);
  EXPECT_LE(bare[0].stamp, after / 10'000'000);

  const auto main = folder.lines(kMain);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].message, "[permission] media: микрофон разрешён для https://halvex.chat");
  EXPECT_GE(main[0].stamp, before / 10'000);
  EXPECT_LE(main[0].stamp, after / 10'000);
}

TEST_F(LogsTest, PermissionLineReachesTheMainLogWhenItsOwnFileCannotBeOpened) {
  std::filesystem::create_directories(folder.file("permissions.log"));
  log_permission_line("startup: X=1");
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{"[permission] startup: X=1"});
}

TEST_F(LogsTest, CreatesTheFolderWithItsParents) {
  ASSERT_FALSE(std::filesystem::exists(folder.logs()));
  log_line("first");
  EXPECT_TRUE(std::filesystem::is_directory(folder.logs()));
  EXPECT_EQ(log_folder(), folder.logs());
}

TEST_F(LogsTest, AppendsToWhatAnEarlierRunLeft) {
  std::filesystem::create_directories(folder.logs());
  for (const char* name : {kMain, "permissions.log", "notifications.log", "link-open.log"}) {
    std::ofstream(folder.file(name), std::ios::binary) << "[1] earlier run\n";
  }
  log_line("now");
  log_permission_line("now");
  log_notification_line("now");
  log_link_line("now");
  EXPECT_EQ(folder.messages(kMain), (std::vector<std::string>{"earlier run", "now", "[permission] now"}));
  for (const char* name : {"permissions.log", "notifications.log", "link-open.log"}) {
    EXPECT_EQ(folder.messages(name), (std::vector<std::string>{"earlier run", "now"})) << name;
  }
}

TEST_F(LogsTest, MainLogKeepsItsHandleAfterTheFileIsDeleted) {
  log_line("one");
  std::error_code ec;
  // Allowed while the shell holds the file open (shared for deletion).
  EXPECT_TRUE(std::filesystem::remove(folder.file(kMain), ec)) << ec.message();
  log_line("two goes to the deleted file");
  // Only once the handle is gone does the name disappear everywhere; a
  // reopen by the second line would have left a file behind.
  detail::reset_main_log_for_tests();
  EXPECT_FALSE(std::filesystem::exists(folder.file(kMain)));

  log_line("three");
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{"three"});
}

struct PerLineCase {
  const char* name;
  void (*write)(std::string_view) noexcept;
  const char* file;
};

class LogsPerLineTest : public LogsTest, public ::testing::WithParamInterface<PerLineCase> {};

TEST_P(LogsPerLineTest, FileIsCreatedAgainAfterDeletion) {
  const auto& c = GetParam();
  c.write("before");
  ASSERT_TRUE(std::filesystem::remove(folder.file(c.file)));
  c.write("after");
  EXPECT_EQ(folder.messages(c.file), std::vector<std::string>{"after"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogsPerLineTest,
    ::testing::Values(PerLineCase{"Permissions", &log_permission_line, "permissions.log"},
                      PerLineCase{"Notifications", &log_notification_line, "notifications.log"},
                      PerLineCase{"Links", &log_link_line, "link-open.log"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogsTest, UnusableFolderDropsLinesAndTheMainLogRetriesLater) {
  // A plain file where the log folder belongs: nothing can be created.
  std::ofstream(folder.logs()) << "in the way";
  log_line("lost");
  log_permission_line("lost");
  log_notification_line("lost");
  log_link_line("lost");
  ASSERT_TRUE(std::filesystem::is_regular_file(folder.logs()));

  std::filesystem::remove(folder.logs());
  log_line("kept");
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{"kept"});
}

TEST_F(LogsTest, ConcurrentFirstLinesShareOneHandleAndNeverInterleave) {
  constexpr int kThreads = 8;
  constexpr int kLines = 500;
  const std::string padding(100, '.');
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kLines; ++i) log_line(fmt::format("[test] t{} n{} {}", t, i, padding));
    });
  }
  for (auto& th : threads) th.join();

  const auto lines = folder.lines(kMain);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  std::int64_t last_stamp = 0;
  for (const auto& l : lines) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(l.message.c_str(), "[test] t%d n%d", &t, &i), 2) << l.message;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    // Each thread's lines arrive whole and in its own order.
    EXPECT_EQ(i, next[t]++);
    EXPECT_EQ(l.message, fmt::format("[test] t{} n{} {}", t, i, padding));
    // The clock is read under the lock: stamps never go backwards.
    EXPECT_GE(l.stamp, last_stamp);
    last_stamp = l.stamp;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

}  // namespace
}  // namespace hx::test
