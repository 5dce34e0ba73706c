// What the shell does for each failure report of the view's processes,
// over sequences of reports at chosen seconds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/process_failures.h"

namespace hx::win32 {
namespace {

using Kind = ProcessFailure;
using Action = FailureAction;

struct Report {
  Kind kind;
  int second;
  Action action;
};

struct SequenceCase {
  const char* name;
  std::vector<Report> reports;
};

constexpr Kind kHang = Kind::kRendererUnresponsive;

// Reports of a hang every 5 s from `from` to `to` (inclusive), all waited out.
std::vector<Report> hang_reports(int from, int to) {
  std::vector<Report> out;
  for (int s = from; s <= to; s += 5) out.push_back({kHang, s, Action::kWaitHang});
  return out;
}

std::vector<Report> join(std::vector<std::vector<Report>> parts) {
  std::vector<Report> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class FailureSequence : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(FailureSequence, ActsOnEachReport) {
  ProcessFailures failures;
  const auto start = ProcessFailures::Clock::time_point{} + std::chrono::hours(1);
  std::size_t i = 0;
  for (const auto& r : GetParam().reports) {
    EXPECT_EQ(failures.on_failure(r.kind, start + std::chrono::seconds(r.second)), r.action)
        << "report " << i << " at " << r.second << " s";
    ++i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureSequence,
    ::testing::Values(
        SequenceCase{"RendererExitReloads", {{Kind::kRendererExited, 0, Action::kReload},
                                             {Kind::kRendererExited, 1, Action::kReload}}},
        // A renderer that keeps dying as the page loads is left on the
        // runtime's error page after three reloads within a minute; once the
        // minute has passed, the next end is reloaded again.
        SequenceCase{"RendererThatKeepsDyingIsLeftOnTheErrorPage",
                     {{Kind::kRendererExited, 0, Action::kReload},
                      {Kind::kRendererExited, 2, Action::kReload},
                      {Kind::kRendererExited, 4, Action::kReload},
                      {Kind::kRendererExited, 6, Action::kKeepErrorPage},
                      {Kind::kRendererExited, 8, Action::kKeepErrorPage},
                      {Kind::kRendererExited, 70, Action::kReload}}},
        // Hang reloads are not renderer ends: they do not use up the allowance.
        SequenceCase{"HangReloadsLeaveTheRendererAllowance",
                     join({{{kHang, 0, Action::kLogHang}},
                           hang_reports(5, 25),
                           {{kHang, 30, Action::kReload}},
                           {{Kind::kRendererExited, 31, Action::kReload},
                            {Kind::kRendererExited, 32, Action::kReload},
                            {Kind::kRendererExited, 33, Action::kReload}}})},
        SequenceCase{"BrowserExitRebuilds", {{Kind::kBrowserExited, 0, Action::kRebuild}}},
        SequenceCase{"OtherProcessesAreOnlyLogged", {{Kind::kOther, 0, Action::kLog}, {Kind::kOther, 40, Action::kLog}}},
        // A busy machine: reports for 25 s, then the page answers again.
        SequenceCase{"ShortHangIsOnlyLogged",
                     join({{{kHang, 0, Action::kLogHang}}, hang_reports(5, 25)})},
        // Exactly the bound: reloaded once, then never again in that hang.
        SequenceCase{"LongHangReloadsOnce",
                     join({{{kHang, 0, Action::kLogHang}},
                           hang_reports(5, 25),
                           {{kHang, 30, Action::kReload}},
                           hang_reports(35, 120)})},
        // 20 s of silence between reports: the page answered in between, so
        // two 20 s hangs never add up to a reload.
        SequenceCase{"SilenceEndsAHang",
                     join({{{kHang, 0, Action::kLogHang}},
                           hang_reports(5, 20),
                           {{kHang, 40, Action::kLogHang}},
                           hang_reports(45, 60),
                           {{kHang, 61, Action::kWaitHang}}})},
        // A gap of exactly the bound still belongs to the same hang.
        SequenceCase{"GapOfTheBoundKeepsTheHang",
                     {{kHang, 0, Action::kLogHang},
                      {kHang, 15, Action::kWaitHang},
                      {kHang, 30, Action::kReload}}},
        // A new hang after a reload may reload once more.
        SequenceCase{"EachHangReloadsAtMostOnce",
                     join({{{kHang, 0, Action::kLogHang}},
                           {{kHang, 10, Action::kWaitHang}, {kHang, 20, Action::kWaitHang}},
                           {{kHang, 30, Action::kReload}, {kHang, 40, Action::kWaitHang}},
                           {{kHang, 100, Action::kLogHang}},
                           {{kHang, 110, Action::kWaitHang}, {kHang, 120, Action::kWaitHang}},
                           {{kHang, 130, Action::kReload}}})},
        // A renderer that died ends the hang: its replacement starts afresh.
        SequenceCase{"RendererExitEndsTheHang",
                     {{kHang, 0, Action::kLogHang},
                      {kHang, 10, Action::kWaitHang},
                      {Kind::kRendererExited, 12, Action::kReload},
                      {kHang, 20, Action::kLogHang},
                      {kHang, 30, Action::kWaitHang},
                      {kHang, 45, Action::kWaitHang},
                      {kHang, 50, Action::kReload}}},
        // Reports that arrive out of order start over instead of counting
        // a negative gap as the same hang.
        SequenceCase{"ClockGoingBackStartsOver",
                     {{kHang, 50, Action::kLogHang}, {kHang, 10, Action::kLogHang}, {kHang, 20, Action::kWaitHang}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(ProcessFailures, HangLengthIsTheTimeSinceItsFirstReport) {
  ProcessFailures failures;
  const auto start = ProcessFailures::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(failures.hang_length(), ProcessFailures::Clock::duration::zero());
  failures.on_failure(kHang, start);
  failures.on_failure(kHang, start + std::chrono::seconds(12));
  EXPECT_EQ(failures.hang_length(), std::chrono::seconds(12));
}

}  // namespace
}  // namespace hx::win32
