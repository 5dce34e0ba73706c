#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "core/crash.h"
#include "core/guard.h"
#include "core/scoped.h"
#include "host/pools.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

TEST(GuardTest, PassesTheBodysResultThrough) {
  EXPECT_EQ(run_guarded("a test", [] { return 42; }), 42);
  int calls = 0;
  run_guarded("a test", [&] { ++calls; });
  EXPECT_EQ(calls, 1);
}

TEST(GuardDeathTest, AnExceptionEscapingAPoolJobEndsTheProcessWithItsTextAndBoundary) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        WorkerPool pool({.thread_name = "hx-test-pool", .min_threads = 1, .max_threads = 1});
        PoolJob job;
        job.run = [] { throw std::runtime_error("сломалось"); };
        pool.submit(std::move(job));
        // The worker ends the process; this thread only waits for it.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      "exception escaped a worker pool job: сломалось");
  const auto messages = folder.messages("screen-capture.log");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("поток=hx-test-pool"), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("текст=exception escaped a worker pool job: сломалось"), std::string::npos)
      << messages[0];
}

// Counts releases so a double or missing release shows.
struct CountingTraits {
  using Handle = int;
  static inline std::vector<int> closed;
  static constexpr int invalid() noexcept { return 0; }
  static void close(int h) noexcept { closed.push_back(h); }
};
using Counted = Scoped<CountingTraits>;

TEST(ScopedTest, ReleasesEachHandleExactlyOnceWhateverPathItTakes) {
  CountingTraits::closed.clear();
  {
    Counted a(1);
    Counted b(std::move(a));  // moved: only b releases 1
    EXPECT_FALSE(a.valid());
    Counted c(2);
    c = std::move(b);  // c's 2 goes now, 1 moves on
    Counted d(3);
    EXPECT_EQ(d.release(), 3);  // handed away: never released here
    Counted e(4);
    e.reset(5);
    *e.out() = 6;  // out() lets 5 go first
  }
  EXPECT_EQ(CountingTraits::closed, (std::vector<int>{2, 4, 5, 6, 1}));
}

}  // namespace
}  // namespace hx::test
