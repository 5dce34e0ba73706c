/*
 * Runs the push-to-talk commands against a test host and compares what is registered, what text is
 * held and what is logged or sent to the page. A set tries the normalized candidates in turn,
 * registers the new hotkey, and then releases the previous one, so a refused combination leaves
 * the old one working. Failures are staged in the host's shortcut facility before the command that
 * should meet them. The mute hotkey shares that facility and is told apart from push-to-talk by
 * its identity when an event fires.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hotkeys/push_to_talk.h"
#include "logs_test_support.h"
#include "test_host.h"

namespace hx::test {
namespace {

// GoogleTest builds a new fixture for each test, so no registration or staged failure carries
// over. The mute hotkey is absent until a test calls register_mute.
class PushToTalkTest : public ::testing::Test {
 protected:
  // A candidate that does not parse marks the test as failed but does not stop it; the default id
  // then stands in. Expected ids come from the same parser as the host's, so the tests need no raw
  // numbers.
  HotkeyId id(std::string_view candidate) {
    auto r = host.shortcuts().parse(candidate);
    EXPECT_TRUE(r.has_value()) << candidate;
    return r.value_or(HotkeyId{});
  }
  // The text is passed on untouched, so trimming and blank handling are left to the command.
  CommandResult set(std::string_view combo) {
    return host.invoke("set_push_to_talk_key", Json{{"combo", std::string(combo)}});
  }
  CommandResult clear() { return host.invoke("clear_push_to_talk"); }
  std::shared_ptr<HotkeyState> state() { return host.states().get<HotkeyState>(); }
  std::optional<std::string> held_text() { return state()->push_to_talk_text(); }
  std::set<HotkeyId> registered() { return host.shortcuts().registered(); }
  void register_mute() {
    host.run_on_main([this] { state()->register_mute(host.shortcuts()); });
  }
  // The candidate is parsed before the hop to the main thread, so the lambda carries just the id
  // and the key state.
  void fire(std::string_view candidate, KeyState key_state) {
    const HotkeyId hotkey = id(candidate);
    host.run_on_main([this, hotkey, key_state] { host.shortcuts().fire(hotkey, key_state); });
  }
  // The main log's lines of this subsystem, in order.
  std::vector<std::string> hotkey_log() {
    std::vector<std::string> out;
    // Other subsystems' lines in this log are skipped, which lets tests compare the whole list,
    // including an empty one.
    for (auto& m : logs.messages("screen-capture.log")) {
      if (m.starts_with("[ptt] ") || m.starts_with("[mute] ")) out.push_back(std::move(m));
    }
    return out;
  }
  // The ASSERT returns from this helper alone. It guards the dereference below, but the calling
  // test carries on after a failure.
  void expect_null(const CommandResult& r) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(r->is_null());
  }

  // Members are destroyed in reverse order, so the host goes before the folders. It must also stay
  // after dir, whose path its initializer uses.
  LogFolder logs;
  TempDir dir;
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};
};

TEST_F(PushToTalkTest, RegistersTheFirstCandidateTheFacilityAccepts) {
  // "control+KeyM" does not parse; "control+M" does.
  expect_null(set("Ctrl + KeyM"));
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("control+M")}));
  // The held text is what the caller gave, inner spaces included, not the candidate that was
  // registered.
  EXPECT_EQ(held_text(), "Ctrl + KeyM");
}

// Just the outer whitespace is cut.
TEST_F(PushToTalkTest, HoldsTheTrimmedText) {
  expect_null(set(" \tAlt+KeyV\n"));
  EXPECT_EQ(held_text(), "Alt+KeyV");
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V")}));
}

TEST_F(PushToTalkTest, ReplacingReleasesThePreviousCombination) {
  expect_null(set("Alt+KeyV"));
  expect_null(set("Ctrl+Shift+F9"));
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("control+shift+F9")}));
  EXPECT_EQ(held_text(), "Ctrl+Shift+F9");
  // A swap that succeeds writes nothing to the log.
  EXPECT_TRUE(hotkey_log().empty());
}

class SameTextTest : public PushToTalkTest, public ::testing::WithParamInterface<const char*> {};

// The trimmed text is compared with the held text before anything is registered. Without that
// early exit the repeat would fail, since the facility refuses a hotkey that is already
// registered.
TEST_P(SameTextTest, KeepsTheFirstRegistrationUntouched) {
  expect_null(set("Alt+KeyV"));
  // Had the second call released anything, this failure would be used up.
  host.shortcuts().fail_next_unregister("still armed");
  expect_null(set(GetParam()));
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V")}));
  EXPECT_EQ(held_text(), "Alt+KeyV");
  // The failure staged above is still waiting and hits this clear, which proves that the repeated
  // set never tried to unregister.
  auto r = clear();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "still armed");
}

INSTANTIATE_TEST_SUITE_P(Texts, SameTextTest, ::testing::Values("Alt+KeyV", "  Alt+KeyV\t"));

class BlankComboTest : public PushToTalkTest, public ::testing::WithParamInterface<const char*> {};

// Text that is blank after trimming acts as a clear.
TEST_P(BlankComboTest, ClearsTheHeldCombination) {
  expect_null(set("Alt+KeyV"));
  expect_null(set(GetParam()));
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(held_text(), std::nullopt);
}

// The clear's own error comes back as it is, without the wording that a failed registration adds,
// and the combination stays held.
TEST_P(BlankComboTest, AnswersTheClearFailure) {
  expect_null(set("Alt+KeyV"));
  host.shortcuts().fail_next_unregister("unregister refused");
  auto r = set(GetParam());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "unregister refused");
  EXPECT_EQ(held_text(), "Alt+KeyV");
}

TEST_P(BlankComboTest, DoesNothingWhenNothingIsHeld) {
  expect_null(set(GetParam()));
  EXPECT_TRUE(registered().empty());
}

INSTANTIATE_TEST_SUITE_P(Texts, BlankComboTest, ::testing::Values("", " ", " \t\r\n "));

struct FailureCase {
  const char* name;
  const char* combo;
  const char* expected;
};

class SetFailureTest : public PushToTalkTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SetFailureTest, AnswersTheLastReasonAndKeepsThePreviousCombination) {
  // Of the cases below, TakenByAnotherProgram alone asks for this combination; for the others it
  // has no effect.
  host.shortcuts().take_by_other_program(id("control+shift+P"));
  expect_null(set("Alt+KeyV"));
  auto r = set(GetParam().combo);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().expected);
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V")}));
  EXPECT_EQ(held_text(), "Alt+KeyV");
}

// The message quotes the trimmed text, so " +++ " appears as «+++», followed by the reason given
// for the last candidate. Plus signs alone normalize to one empty candidate, hence the empty key
// in the reason. Hyper passes through normalization unchanged and is refused by the parser.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetFailureTest,
    ::testing::Values(
        FailureCase{"OnePlus", "+", "не удалось зарегистрировать «+»: Couldn't recognize \"\" as a valid key"},
        FailureCase{"OnlyPlusSigns", " +++ ",
                    "не удалось зарегистрировать «+++»: Couldn't recognize \"\" as a valid key"},
        FailureCase{"UnknownKey", "Ctrl+Banana",
                    "не удалось зарегистрировать «Ctrl+Banana»: Couldn't recognize \"Banana\" as a valid key"},
        // Both candidates fail; the second one's reason is reported.
        FailureCase{"LastCandidateReason", "Ctrl+KeyZZ",
                    "не удалось зарегистрировать «Ctrl+KeyZZ»: Couldn't recognize \"ZZ\" as a valid key"},
        FailureCase{"UnknownModifier", "Hyper+KeyA",
                    "не удалось зарегистрировать «Hyper+KeyA»: Couldn't recognize \"Hyper\" as a valid modifier"},
        FailureCase{"TakenByAnotherProgram", "Ctrl+Shift+P",
                    "не удалось зарегистрировать «Ctrl+Shift+P»: HotKey already registered"},
        // The same hotkey under another spelling: registering comes first,
        // so the held registration makes the new one fail.
        FailureCase{"SameHotkeyOtherSpelling", "Alt+V",
                    "не удалось зарегистрировать «Alt+V»: HotKey already registered"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl+KeyV was registered as control+V. Control+V is a different text, so it does not count as a
// repeat, yet it normalizes to the same hotkey and collides with the program's own registration.
TEST_F(PushToTalkTest, ControlVAfterCtrlKeyVFailsAndKeepsTheOld) {
  expect_null(set("Ctrl+KeyV"));
  auto r = set("Control+V");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "не удалось зарегистрировать «Control+V»: HotKey already registered");
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("control+V")}));
  EXPECT_EQ(held_text(), "Ctrl+KeyV");
}

TEST_F(PushToTalkTest, MuteCombinationCannotBecomePushToTalk) {
  register_mute();
  expect_null(set("Alt+KeyV"));
  auto r = set("Ctrl+Shift+M");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "не удалось зарегистрировать «Ctrl+Shift+M»: HotKey already registered");
  EXPECT_EQ(held_text(), "Alt+KeyV");
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V"), id("control+shift+M")}));

  // Earlier events are dropped so that the count covers this key press alone. It shows that the
  // refused set left Alt+V working as push-to-talk.
  host.clear_events();
  fire("alt+V", KeyState::kPressed);
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "ptt");
}

// By the time the old hotkey is released the new one is already registered, so a failure there is
// logged and the command still answers success.
TEST_F(PushToTalkTest, FailedReleaseOfThePreviousStillSucceeds) {
  expect_null(set("Alt+KeyV"));
  host.shortcuts().fail_next_unregister("Access is denied.");
  expect_null(set("Alt+KeyB"));
  EXPECT_EQ(held_text(), "Alt+KeyB");
  // The old hotkey could not be released and keeps working.
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V"), id("alt+B")}));
  EXPECT_EQ(hotkey_log(), (std::vector<std::string>{
                              "[ptt] не удалось снять прежнее сочетание «Alt+KeyV»: Access is denied."}));
}

// Clearing twice is harmless: the second call finds nothing held and answers null.
TEST_F(PushToTalkTest, ClearReleasesAndForgets) {
  expect_null(set("Alt+KeyV"));
  expect_null(clear());
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(held_text(), std::nullopt);
  expect_null(clear());
  // Cleared, the same text registers afresh.
  expect_null(set("Alt+KeyV"));
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V")}));
}

TEST_F(PushToTalkTest, ClearWithNothingHeldIsNull) {
  expect_null(clear());
}

// The pair is forgotten only once unregistering succeeds; otherwise the hotkey would stay
// registered with nothing left to release it by. The staged failure covers one call, so the retry
// goes through.
TEST_F(PushToTalkTest, ClearFailureKeepsThePairHeld) {
  expect_null(set("Alt+KeyV"));
  host.shortcuts().fail_next_unregister("unregister refused");
  auto r = clear();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "unregister refused");
  EXPECT_EQ(held_text(), "Alt+KeyV");
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("alt+V")}));

  // The pair is still held, so a second clear releases it.
  expect_null(clear());
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(held_text(), std::nullopt);
}

// A missing and a mistyped argument give different texts, both naming the argument and the
// command, and neither registers anything.
TEST_F(PushToTalkTest, ComboArgumentIsRequiredAndAString) {
  auto missing = host.invoke("set_push_to_talk_key", Json::object());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            "invalid args `combo` for command `set_push_to_talk_key`: command set_push_to_talk_key "
            "missing required key combo");
  auto number = host.invoke("set_push_to_talk_key", Json{{"combo", 5}});
  ASSERT_FALSE(number.has_value());
  EXPECT_EQ(number.error(),
            "invalid args `combo` for command `set_push_to_talk_key`: invalid type: integer `5`, "
            "expected a string");
  EXPECT_TRUE(registered().empty());
}

TEST_F(PushToTalkTest, MuteRegistersControlShiftM) {
  register_mute();
  EXPECT_EQ(registered(), (std::set<HotkeyId>{id("control+shift+M")}));
  EXPECT_EQ(hotkey_log(), (std::vector<std::string>{"[mute] глобальное сочетание Ctrl+Shift+M зарегистрировано"}));
}

// When registration fails no mute identity is kept, so the reason is logged and later events
// cannot be mistaken for mute.
TEST_F(PushToTalkTest, MuteTakenByAnotherProgramLeavesNoMuteIdentity) {
  host.shortcuts().take_by_other_program(id("control+shift+M"));
  register_mute();
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(hotkey_log(), (std::vector<std::string>{
                              "[mute] не удалось зарегистрировать Ctrl+Shift+M: HotKey already registered"}));
  // Without a mute identity every event is push-to-talk.
  expect_null(set("F8"));
  fire("F8", KeyState::kPressed);
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "ptt");
}

TEST_F(PushToTalkTest, EventsGoToThePageByIdentity) {
  register_mute();
  expect_null(set("Alt+KeyV"));
  host.clear_events();

  fire("control+shift+M", KeyState::kPressed);
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "global-mute");
  EXPECT_TRUE(host.events()[0].payload.is_null());

  // Mute acts on the press alone, so the release leaves the count at 1. Push-to-talk below reports
  // both edges, with true for the press and false for the release.
  fire("control+shift+M", KeyState::kReleased);
  EXPECT_EQ(host.events().size(), 1u);

  host.clear_events();
  fire("alt+V", KeyState::kPressed);
  fire("alt+V", KeyState::kReleased);
  const auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "ptt");
  EXPECT_EQ(events[0].payload.dump(), R"({"pressed":true})");
  EXPECT_EQ(events[1].name, "ptt");
  EXPECT_EQ(events[1].payload.dump(), R"({"pressed":false})");
}

}  // namespace
}  // namespace hx::test
