// The release rule of a held hotkey over sequences of readings: what the
// page is told, and what it is never told (a release nobody saw).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/held_key.h"

namespace hx {
namespace {

// Readings as letters: P press, D down, U up, X unreadable. Reports as
// "+" for a press and "-" for a release.
std::string run(std::string_view readings) {
  HeldKey key;
  std::string out;
  for (const char c : readings) {
    const KeyReading reading = c == 'P'   ? KeyReading::kPress
                               : c == 'D' ? KeyReading::kDown
                               : c == 'U' ? KeyReading::kUp
                                          : KeyReading::kUnreadable;
    for (const KeyState state : key.feed(reading)) out += state == KeyState::kPressed ? '+' : '-';
  }
  return out;
}

struct Case {
  const char* what;
  const char* readings;
  const char* reports;
};

TEST(HeldKey, ReportsOnlyReleasesThatWereSeen) {
  const std::vector<Case> cases = {
      {"a tap", "PU", "+-"},
      {"a hold read down, then up", "PDDDU", "+-"},
      {"the system's repeats of a held key", "PDPDPU", "+-"},
      {"a press not followed by a look yet", "P", "+"},
      {"nothing readable while held: the press stays", "PXXXX", "+"},
      {"the first look already blocked", "PX", "+"},
      {"blocked, then read up once the focus is back", "PXXXU", "+-"},
      {"blocked, then read down: still held", "PXXD", "+"},
      {"blocked, then read down, then up", "PXDU", "+-"},
      {"a new press while blocked: the unseen release first", "PXXP", "+-+"},
      {"a new press while blocked, then blocked again and up", "PXPXU", "+-+-"},
      {"a press after a down that followed a block is a repeat", "PXDP", "+"},
      {"two holds", "PDUPDU", "+-+-"},
      {"readings with nothing held", "DUXU", ""},
      {"a reading after the release", "PUUX", "+-"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.readings), c.reports) << c.what << " (" << c.readings << ")";
}

TEST(HeldKey, DropEndsTheHoldOnce) {
  HeldKey key;
  EXPECT_FALSE(key.drop());
  key.feed(KeyReading::kPress);
  key.feed(KeyReading::kUnreadable);
  EXPECT_TRUE(key.held());
  EXPECT_TRUE(key.drop());
  EXPECT_FALSE(key.held());
  EXPECT_FALSE(key.drop());
  EXPECT_TRUE(key.feed(KeyReading::kUp).empty());
  EXPECT_EQ(key.feed(KeyReading::kPress), std::vector<KeyState>{KeyState::kPressed});
}

}  // namespace
}  // namespace hx
