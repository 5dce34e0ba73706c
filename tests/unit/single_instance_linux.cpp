// One running instance per identifier, whatever folder the session gives
// for runtime files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/gtk/single_instance.h"
#include "test_host.h"

namespace hx::gtk {
namespace {

// A second launch of the same identifier meets the first and hands it its
// arguments; it does not start a second instance.
void expect_one_instance(const std::string& identifier) {
  auto first = SingleInstance::acquire(identifier);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_NE(*first, nullptr);
  std::mutex mutex;
  std::condition_variable cv;
  int handed = 0;
  (*first)->listen([&](InstanceMessage) {
    std::lock_guard lock(mutex);
    ++handed;
    cv.notify_all();
  });
  auto second = SingleInstance::acquire(identifier);
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(*second, nullptr);
  std::unique_lock lock(mutex);
  EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return handed == 1; }));
}

TEST(SingleInstance, ASecondLaunchMeetsTheFirstHoweverDeepTheRuntimeFolder) {
  const std::string identifier = "hx-test-instance-" + std::to_string(::getpid());
  for (const std::size_t depth : {std::size_t{0}, std::size_t{60}, std::size_t{90}, std::size_t{200}}) {
    SCOPED_TRACE(depth);
    test::TempDir base;
    std::filesystem::path runtime = base.path();
    // Deep enough that "<runtime>/<identifier>.sock" takes about `depth`
    // bytes more than the temporary folder's own path.
    while (runtime.native().size() < base.path().native().size() + depth) runtime /= "deeper-folder";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    expect_one_instance(identifier);
  }
  std::filesystem::remove_all(std::filesystem::path("/tmp") / (identifier + "-" + std::to_string(::getuid())));
}

}  // namespace
}  // namespace hx::gtk
