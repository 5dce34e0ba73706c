#include "shell/crash_reloads.h"

#include <gtest/gtest.h>

#include <vector>

namespace hx {
namespace {

using namespace std::chrono_literals;

struct Case {
  const char* name;
  std::vector<std::chrono::milliseconds> ends;  // from a common start
  std::vector<bool> reloads;                    // one per end
};

TEST(CrashReloads, ALoopOfEndsStopsReloadingAndASpellOfCalmStartsAfresh) {
  const std::vector<Case> cases = {
      {"one end", {0ms}, {true}},
      {"three quick ends", {0ms, 100ms, 200ms}, {true, true, true}},
      {"the fourth quick end stops", {0ms, 100ms, 200ms, 300ms}, {true, true, true, false}},
      {"and so does every one after", {0ms, 1s, 2s, 3s, 4s, 5s}, {true, true, true, false, false, false}},
      // Ends a minute apart never add up to a loop.
      {"ends spread out", {0ms, 60s, 120s, 180s, 240s}, {true, true, true, true, true}},
      // The window slides: once the oldest ends leave it, reloads resume.
      {"calm after a loop", {0ms, 1s, 2s, 3s, 63s, 64s}, {true, true, true, false, true, true}},
      {"exactly a window apart", {0ms, 10s, 20s, 60s}, {true, true, true, true}},
  };
  const CrashReloads::Clock::time_point start{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrashReloads rule;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
      EXPECT_EQ(rule.reload_after_end(start + 1h + c.ends[i]), c.reloads[i]) << "end " << i;
    }
  }
}

TEST(CrashReloads, AnEndBeforeTheLastOneDoesNotKeepTheWindowOpenForEver) {
  CrashReloads rule;
  const CrashReloads::Clock::time_point start{};
  for (int i = 0; i < 4; ++i) rule.reload_after_end(start + 10h + std::chrono::seconds(i));
  EXPECT_TRUE(rule.reload_after_end(start + 1h));
  EXPECT_EQ(rule.recent(), 1u);
}

}  // namespace
}  // namespace hx
