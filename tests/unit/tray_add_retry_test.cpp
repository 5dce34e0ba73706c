#include <gtest/gtest.h>

#include <vector>

#include "platform/win32/tray_add_retry.h"

namespace hx::win32 {
namespace {

using namespace std::chrono_literals;
using Step = TrayAddStep;

struct Attempt {
  enum Kind { kFails, kAdds, kTaskbarCreated } kind;
  std::chrono::milliseconds at;  // since the first attempt
  Step step;                     // unused for kTaskbarCreated
  bool waiting;                  // after the attempt
};

// Runs the attempts of one case against the default timing (2 s, 2 min).
void run(const char* name, const std::vector<Attempt>& attempts) {
  SCOPED_TRACE(name);
  TrayAddRetry retry;
  const auto start = TrayAddRetry::Clock::time_point{} + 1h;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    const auto& a = attempts[i];
    SCOPED_TRACE(i);
    if (a.kind == Attempt::kTaskbarCreated) {
      retry.restart();
      continue;
    }
    EXPECT_EQ(retry.after_attempt(a.kind == Attempt::kAdds, start + a.at), a.step);
    EXPECT_EQ(retry.waiting(), a.waiting);
  }
}

TEST(TrayAddRetry, TriesAgainForTwoMinutesThenGivesUp) {
  const auto F = Attempt::kFails, A = Attempt::kAdds, T = Attempt::kTaskbarCreated;
  run("added at once", {{A, 0ms, Step::kAdded, false}});
  run("the task bar comes during the while",
      {{F, 0ms, Step::kTryAgain, true}, {F, 2s, Step::kTryAgain, true}, {A, 4s, Step::kAdded, false}});
  run("the last attempt inside the while still waits",
      {{F, 0ms, Step::kTryAgain, true}, {F, 119999ms, Step::kTryAgain, true}});
  run("no task bar for two minutes",
      {{F, 0ms, Step::kTryAgain, true}, {F, 60s, Step::kTryAgain, true}, {F, 120s, Step::kNoTray, false}});
  run("a late task bar after giving up opens a new while",
      {{F, 0ms, Step::kTryAgain, true},
       {F, 120s, Step::kNoTray, false},
       {T, 0ms, Step::kAdded, false},
       {F, 300s, Step::kTryAgain, true},
       {F, 302s, Step::kTryAgain, true},
       {A, 304s, Step::kAdded, false}});
  run("a task bar restart after the icon was added starts from nothing",
      {{A, 0ms, Step::kAdded, false},
       {T, 0ms, Step::kAdded, false},
       {F, 500s, Step::kTryAgain, true},
       {F, 620s, Step::kNoTray, false}});
  run("an added icon ends the while: a later failure waits again",
      {{F, 0ms, Step::kTryAgain, true}, {A, 100s, Step::kAdded, false}, {F, 230s, Step::kTryAgain, true}});
}

TEST(TrayAddRetry, DefaultTimingIsEveryTwoSecondsForTwoMinutes) {
  const TrayAddRetry retry;
  EXPECT_EQ(retry.timing().interval, 2s);
  EXPECT_EQ(retry.timing().patience, 120s);
  EXPECT_FALSE(retry.waiting());
}

}  // namespace
}  // namespace hx::win32
