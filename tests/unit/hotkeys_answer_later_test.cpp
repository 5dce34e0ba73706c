// Push-to-talk on a desktop that answers registrations later (a shortcuts
// portal that may ask the user first): the page's answer waits for the
// desktop's, sets keep the page's order, and the desktop's trigger is logged.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hotkeys/push_to_talk.h"
#include "logs_test_support.h"
#include "test_host.h"

namespace hx::test {
namespace {

// The fake facility's hotkeys, answered only when the test says so; every
// call to the facility is recorded in order.
class LaterShortcuts : public GlobalShortcutFacility {
 public:
  // The fake parser's hotkeys, and "control+Digit5" as a key of its own, so
  // that a combination has two candidates that both parse.
  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override {
    if (candidate == "control+Digit5") return HotkeyId{1, 0x2005};
    return keys_.parse(candidate);
  }
  // The immediate path fails every time, so a binding in these tests can come about through
  // register_hotkey_later and answer() alone.
  Status register_hotkey(const HotkeyId&) override { return std::unexpected("this desktop answers later only"); }
  // The callback is stored and not run here, so the caller stays without an answer until the test
  // calls answer().
  void register_hotkey_later(const HotkeyId& id, RegisterDone done) override {
    calls.push_back(fmt::format("ask {}:{}", id.modifiers, id.key));
    pending_.push_back({id, std::move(done)});
  }
  // Unlike registration, a release is answered at once. It is recorded before keys_ decides, so a
  // refused release shows in calls too.
  Status unregister_hotkey(const HotkeyId& id) override {
    calls.push_back(fmt::format("release {}:{}", id.modifiers, id.key));
    return keys_.unregister_hotkey(id);
  }
  std::string assigned_trigger(const HotkeyId& id) const override {
    const auto it = triggers_.find(id);
    return it == triggers_.end() ? std::string() : it->second;
  }
  void set_handler(Handler) override {}

  // Answers the oldest waiting registration: bound with `trigger`, or
  // refused with `refusal`.
  void answer(std::string trigger, std::optional<std::string> refusal = std::nullopt) {
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_FALSE(pending_.empty());
    // Taken off the queue before done runs, because done can ask for another hotkey at once and so
    // append to pending_ from inside this call.
    auto next = std::move(pending_.front());
    pending_.pop_front();
    // An acceptance still goes through keys_, so registered() shows it and a refusal by keys_
    // itself reaches the caller as well.
    Status status = refusal ? Status(std::unexpected(*refusal)) : keys_.register_hotkey(next.id);
    // Stored before done runs, so that the trigger can already be read through assigned_trigger
    // while the answer is being handled. A refusal stores nothing.
    if (status) triggers_[next.id] = std::move(trigger);
    next.done(std::move(status));
  }
  // Counts what the desktop was asked and has not answered; sets still held back by HotkeyState
  // are not in it.
  std::size_t waiting() const { return pending_.size(); }
  std::set<HotkeyId> registered() const { return keys_.registered(); }

  std::vector<std::string> calls;

 private:
  struct Pending {
    HotkeyId id;
    RegisterDone done;
  };
  FakeGlobalShortcuts keys_;
  std::deque<Pending> pending_;
  std::map<HotkeyId, std::string> triggers_;
};

// Runs a HotkeyState against LaterShortcuts on the test's own thread. Nothing is answered in the
// background, so the state between a request and its answer can be checked without waiting.
class AnswerLaterTest : public ::testing::Test {
 protected:
  // Starts a set; the answer lands in the returned slot once it comes.
  std::shared_ptr<std::optional<Status>> set(std::string_view combo) {
    // The outer optional stays empty until the callback runs; the inner Status is the outcome. The
    // callback shares ownership, so a test may drop the returned slot while the set is still
    // waiting.
    auto answer = std::make_shared<std::optional<Status>>();
    state.set_push_to_talk_later(desktop, combo, [answer](Status s) { *answer = std::move(s); });
    return answer;
  }
  // Gives the form used in calls, so expectations need no raw ids: "control+Digit5" becomes
  // "1:8197", 0x2005 in decimal.
  std::string key(std::string_view candidate) {
    const auto id = desktop.parse(candidate);
    EXPECT_TRUE(id.has_value()) << candidate;
    return fmt::format("{}:{}", id->modifiers, id->key);
  }
  std::vector<std::string> hotkey_log() {
    std::vector<std::string> out;
    // Keeps the two hotkey prefixes alone, so other lines in the same log cannot upset the exact
    // comparisons.
    for (auto& m : logs.messages("screen-capture.log")) {
      if (m.starts_with("[ptt] ") || m.starts_with("[mute] ")) out.push_back(std::move(m));
    }
    return out;
  }

  // Declared first, so the log folder exists before the state is built and outlives it.
  LogFolder logs;
  LaterShortcuts desktop;
  HotkeyState state;
};

TEST_F(AnswerLaterTest, ThePageHearsOnlyOnceTheDesktopHasBound) {
  auto answer = set("Alt+KeyV");
  EXPECT_FALSE(answer->has_value());
  EXPECT_FALSE(state.push_to_talk_text().has_value());
  desktop.answer("ALT+v");
  ASSERT_TRUE(answer->has_value());
  EXPECT_TRUE(answer->value().has_value());
  EXPECT_EQ(state.push_to_talk_text(), "Alt+KeyV");
  EXPECT_EQ(hotkey_log(), (std::vector<std::string>{"[ptt] рабочий стол назначил сочетанию «Alt+KeyV» клавиши «ALT+v»"}));
}

// Asking before releasing matters: if the old key went first, a refusal of the new one would leave
// the user with neither.
TEST_F(AnswerLaterTest, TheOldCombinationIsReleasedOnlyAfterTheNewOneIsBound) {
  set("Alt+KeyV");
  desktop.answer("ALT+v");
  auto answer = set("Ctrl+Shift+F9");
  EXPECT_EQ(desktop.calls.back(), "ask " + key("control+shift+F9"));
  desktop.answer("CTRL+SHIFT+F9");
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"ask " + key("alt+V"), "ask " + key("control+shift+F9"),
                                                     "release " + key("alt+V")}));
  EXPECT_EQ(desktop.registered(), (std::set<HotkeyId>{*desktop.parse("control+shift+F9")}));
  EXPECT_TRUE(answer->has_value() && answer->value().has_value());
}

// "Ctrl+Digit5" gives two candidates, control+Digit5 and then control+5. The first refusal only
// moves on to the second, without telling the page. Once both are refused, the error names the
// page's own spelling and carries the last reason, "taken", not "busy".
TEST_F(AnswerLaterTest, ARefusalTriesTheNextCandidateAfterTheAnswer) {
  auto answer = set("Ctrl+Digit5");
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"ask " + key("control+Digit5")}));
  desktop.answer("", "the desktop refused it (busy)");
  EXPECT_FALSE(answer->has_value());
  EXPECT_EQ(desktop.calls, (std::vector<std::string>{"ask " + key("control+Digit5"), "ask " + key("control+5")}));
  desktop.answer("", "the desktop refused it (taken)");
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(answer->value().error(), "не удалось зарегистрировать «Ctrl+Digit5»: the desktop refused it (taken)");
  EXPECT_FALSE(state.push_to_talk_text().has_value());
}

// Three sets put just one request before the desktop; each answer lets the next one start. What is
// held goes from V to B and back to V, with the earlier key released each time.
TEST_F(AnswerLaterTest, SetsWaitForTheOneBeforeAndKeepThePagesOrder) {
  auto first = set("Alt+KeyV");
  auto second = set("Alt+KeyB");
  auto third = set("Alt+KeyV");
  EXPECT_EQ(desktop.waiting(), 1u);
  desktop.answer("ALT+v");
  EXPECT_TRUE(first->has_value());
  EXPECT_FALSE(second->has_value());
  desktop.answer("ALT+b");
  EXPECT_TRUE(second->has_value() && second->value().has_value());
  // The third compares with what the second left held, so it binds anew.
  ASSERT_EQ(desktop.waiting(), 1u);
  desktop.answer("ALT+v");
  EXPECT_TRUE(third->has_value() && third->value().has_value());
  EXPECT_EQ(state.push_to_talk_text(), "Alt+KeyV");
  EXPECT_EQ(desktop.registered(), (std::set<HotkeyId>{*desktop.parse("alt+V")}));
}

// The clear releases V at once but does not cancel the waiting set, so B is still bound
// afterwards. That set must look at what is held when its answer comes, not when it was asked, or
// it would release V a second time.
TEST_F(AnswerLaterTest, AClearWhileTheDesktopAnswersLeavesNothingToRelease) {
  set("Alt+KeyV");
  desktop.answer("ALT+v");
  auto answer = set("Alt+KeyB");
  EXPECT_TRUE(state.clear_push_to_talk(desktop).has_value());
  desktop.answer("ALT+b");
  EXPECT_TRUE(answer->has_value() && answer->value().has_value());
  EXPECT_EQ(desktop.registered(), (std::set<HotkeyId>{*desktop.parse("alt+B")}));
  EXPECT_EQ(hotkey_log().size(), 2u) << "two trigger lines and no failed release";
}

// Mute has no callback to the page, so the log is where its outcome shows. The trigger text is
// logged exactly as the desktop gave it.
TEST_F(AnswerLaterTest, MuteIsLoggedWhenTheDesktopAnswers) {
  state.register_mute(desktop);
  EXPECT_TRUE(hotkey_log().empty());
  desktop.answer("test:CTRL+SHIFT+m");
  EXPECT_EQ(hotkey_log(), (std::vector<std::string>{
                              "[mute] глобальное сочетание Ctrl+Shift+M зарегистрировано",
                              "[mute] рабочий стол назначил сочетанию Ctrl+Shift+M клавиши «test:CTRL+SHIFT+m»"}));
}

}  // namespace
}  // namespace hx::test
