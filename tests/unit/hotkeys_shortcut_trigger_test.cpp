/*
 * Checks the text side of desktop shortcuts: writing a trigger from modifiers and a key, building
 * a portal request path, and turning a bind response into a trigger or an error. Each test
 * compares plain return values, so no desktop session is needed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotkeys/key_combo.h"
#include "hotkeys/shortcut_trigger.h"

namespace hx::test {
namespace {

// The order of the modifiers in the text is fixed, whatever order they are combined in; with none,
// the key stands alone without a plus.
TEST(ShortcutTriggerTest, WritesTheXdgShortcutNotation) {
  struct Case {
    std::uint8_t modifiers;
    const char* key;
    const char* trigger;
  };
  const Case cases[] = {
      {kControl | kShift, "m", "CTRL+SHIFT+m"},
      {kShift | kControl | kAlt | kSuper, "F9", "CTRL+ALT+SHIFT+LOGO+F9"},
      {kAlt, "v", "ALT+v"},
      {kSuper, "1", "LOGO+1"},
      {0, "Pause", "Pause"},
      {kControl, "bracketleft", "CTRL+bracketleft"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_trigger(c.modifiers, c.key), c.trigger) << c.trigger;
}

// The leading colon is dropped and each dot becomes an underscore, so ":1.42" gives "1_42".
TEST(ShortcutTriggerTest, RequestPathsFollowTheCallersUniqueName) {
  EXPECT_EQ(portal_request_path(":1.42", "hx7_1"), "/org/freedesktop/portal/desktop/request/1_42/hx7_1");
  EXPECT_EQ(portal_request_path(":1.2.3", "t"), "/org/freedesktop/portal/desktop/request/1_2_3/t");
}

// Response 0 succeeds only if the wanted id is listed. An empty description is still a success,
// with an empty trigger, unlike a missing id.
TEST(ShortcutTriggerTest, BindAnswers) {
  struct Case {
    const char* what;
    std::uint32_t response;
    const char* reason;
    std::vector<BoundShortcut> shortcuts;
    std::expected<std::string, std::string> result;
  };
  const std::vector<Case> cases = {
      {"bound", 0, "", {{"other", "x"}, {"CTRL+ALT+p", "Ctrl+Alt+P"}}, "Ctrl+Alt+P"},
      {"bound without a description", 0, "", {{"CTRL+ALT+p", ""}}, ""},
      {"answered without it", 0, "", {{"other", "x"}}, std::unexpected("the desktop answered without binding it")},
      {"cancelled", 1, "", {}, std::unexpected("the user declined it in the desktop's dialog")},
      {"refused with a reason", 2, "taken by the compositor", {{"CTRL+ALT+p", "x"}},
       std::unexpected("the desktop refused it (taken by the compositor)")},
      {"refused", 2, "", {}, std::unexpected("the desktop refused it")},
      {"unknown code", 7, "", {}, std::unexpected("the desktop answered with the unknown code 7")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bound_trigger(c.response, c.reason, c.shortcuts, "CTRL+ALT+p"), c.result) << c.what;
  }
}

}  // namespace
}  // namespace hx::test
