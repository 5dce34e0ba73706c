#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/log.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

// Descriptors of this process that refer to `file`.
int open_descriptors_of(const std::filesystem::path& file) {
  const auto target = std::filesystem::canonical(file);
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto link = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && link == target) ++count;
  }
  return count;
}

TEST(LogsMainLogLinuxTest, RacingFirstLinesLeaveExactlyOneDescriptorOpen) {
  LogFolder folder;
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      log_line("first");
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(open_descriptors_of(folder.file("screen-capture.log")), 1);
  EXPECT_EQ(folder.messages("screen-capture.log").size(), static_cast<std::size_t>(kThreads));
}

TEST(LogsMainLogLinuxTest, DeletedMainLogIsNotCreatedAgainWhileTheProcessRuns) {
  LogFolder folder;
  log_line("one");
  ASSERT_TRUE(std::filesystem::remove(folder.file("screen-capture.log")));
  log_line("two");
  log_line("three");
  EXPECT_FALSE(std::filesystem::exists(folder.file("screen-capture.log")));
}

TEST(LogsMainLogLinuxTest, PerLineFilesHoldNoDescriptorBetweenLines) {
  LogFolder folder;
  log_permission_line("x");
  log_notification_line("x");
  log_link_line("x");
  for (const char* name : {"permissions.log", "notifications.log", "link-open.log"}) {
    EXPECT_EQ(open_descriptors_of(folder.file(name)), 0) << name;
  }
}

}  // namespace
}  // namespace hx::test
