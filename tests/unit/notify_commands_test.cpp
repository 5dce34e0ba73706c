/*
 * Runs the notification commands and click handling against a fake notification facility and
 * checks what reaches the facility, the page, the window and notifications.log. A shown
 * notification goes from the command to the fake and leaves its id and target in the host's
 * NotificationsState. A click comes back through the handler registered in SetUp, picks a target
 * from its own data or from that state, then raises the window, emits "notification-clicked" and
 * logs a line. Each test has a fresh host, so ids start at 1 and can be written out literally.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/log.h"
#include "logs_test_support.h"
#include "notify/notification_commands.h"
#include "notify/notifications_state.h"
#include "test_host.h"

namespace hx::test {
namespace {

class NotifyTest : public ::testing::Test {
 protected:
  // Declared before the host, so the log folder is set up first and outlives it.
  LogFolder logs;
  TempDir dir;
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};

  void SetUp() override {
    host.run_on_main([this] { listen_for_notification_clicks(host); });
  }

  std::shared_ptr<NotificationsState> state() { return host.states().get<NotificationsState>(); }

  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a command
  // error it gives back JSON null, so the caller's comparison fails instead of the access
  // throwing. A notification that was not shown is no command error: it answers "shown":false.
  Json show(Json args) {
    auto r = host.invoke("show_notification", std::move(args));
    EXPECT_TRUE(r.has_value()) << r.error();
    return r.value_or(Json());
  }

  // A click as the facility reports it, from its own thread.
  void click(std::optional<std::int32_t> id, Json extra = Json::object(), std::string action = "tap") {
    // The handler leaves its work to the main thread, so without the drain a test could read
    // events and log lines before they exist.
    host.fake_notifications().action_handler({std::move(action), id, std::move(extra)});
    host.drain_main();
  }

  // Collects payloads in the order they were emitted since the last clear_events(), so tests with
  // several clicks can index them.
  std::vector<Json> clicked_payloads() {
    std::vector<Json> out;
    for (const Event& e : host.events()) {
      if (e.name == "notification-clicked") out.push_back(e.payload);
    }
    return out;
  }

  std::vector<std::string> log() { return logs.messages("notifications.log"); }
};

// The tab and the zero-width space each become one blank, and the identifiers lose their outer
// blanks. The log quotes the cleaned text, not the input, and escapes its quotes and backslashes.
TEST_F(NotifyTest, ShownNotificationIsCleanedNumberedRememberedAndLogged) {
  const Json answer = show({{"title", "  Новое\tсообщение "}, {"body", "he said \"hi\" \\o/\u200B!"},
                            {"channelId", " 42 "}, {"serverId", "7"}});
  EXPECT_EQ(answer.dump(), R"({"shown":true,"permission":"granted"})");
  ASSERT_EQ(host.fake_notifications().shown.size(), 1u);
  const NotificationRequest& r = host.fake_notifications().shown[0];
  EXPECT_EQ(r.id, 1);
  EXPECT_EQ(r.title, "Новое сообщение");
  EXPECT_EQ(r.body, "he said \"hi\" \\o/ !");
  EXPECT_EQ(r.extra.dump(), R"({"channelId":"42","serverId":"7"})");
  EXPECT_EQ(log(), (std::vector<std::string>{
                       R"(shown id=1 title="Новое сообщение" body="he said \"hi\" \\o/ !" channel=Some("42") server=Some("7"))"}));
  EXPECT_EQ(state()->remembered_ids(), (std::deque<std::int32_t>{1}));
}

// Emptiness is judged after cleaning: five spaces and a lone zero-width space both come down to
// nothing. Both texts must be empty for this answer, as the later call with a title and no body is
// shown.
TEST_F(NotifyTest, EmptyTextIsAnsweredAndNeitherShownNorLogged) {
  const Json answer = show({{"title", "     "}, {"body", "\u200B"}});
  EXPECT_EQ(answer.dump(), R"({"shown":false,"permission":"granted","reason":"пустой текст"})");
  EXPECT_TRUE(host.fake_notifications().shown.empty());
  EXPECT_TRUE(log().empty());
  // No number was used up either.
  show({{"title", "t"}, {"body", ""}});
  EXPECT_EQ(host.fake_notifications().shown.at(0).id, 1);
}

// The product name stands in only for display. The log keeps the empty title, so it records what
// the caller sent.
TEST_F(NotifyTest, EmptyTitleShowsTheProductName) {
  show({{"title", ""}, {"body", "text"}});
  ASSERT_EQ(host.fake_notifications().shown.size(), 1u);
  EXPECT_EQ(host.fake_notifications().shown[0].title, "Halvex");
  EXPECT_EQ(log(), (std::vector<std::string>{R"(shown id=1 title="" body="text" channel=None server=None)"}));
}

// A failing identifier costs only itself: the notification is still shown, without that key. Null
// counts as absent.
TEST_F(NotifyTest, IdentifiersThatFailTheRuleAreDropped) {
  const struct {
    Json server;
    std::optional<std::string> expected;
  } cases[] = {{" 123 ", "123"}, {"12a", std::nullopt}, {"", std::nullopt},
               {"123456789012345678901", std::nullopt}, {nullptr, std::nullopt}};
  // Advances by one per case because every case shows exactly one notification. A case that showed
  // none would shift all later lookups.
  int n = 0;
  for (const auto& c : cases) {
    show({{"title", "t"}, {"body", "b"}, {"serverId", c.server}});
    const NotificationRequest& r = host.fake_notifications().shown.at(n++);
    EXPECT_EQ(r.extra.contains("serverId"), c.expected.has_value()) << c.server.dump();
    if (c.expected) {
      EXPECT_EQ(r.extra["serverId"], *c.expected);
    }
    EXPECT_FALSE(r.extra.contains("channelId"));
  }
  EXPECT_EQ(log().at(0), R"(shown id=1 title="t" body="b" channel=None server=Some("123"))");
  EXPECT_EQ(log().at(1), R"(shown id=2 title="t" body="b" channel=None server=None)");
}

// A number is not converted to text, although null is accepted as absent. The whole command fails,
// and the error names the argument. A missing body fails as well.
TEST_F(NotifyTest, ArgumentsOfTheWrongTypeAreTheBridgesFailure) {
  auto r = host.invoke("show_notification", {{"title", "t"}, {"body", "b"}, {"serverId", 123}});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("serverId"), std::string::npos) << r.error();
  EXPECT_FALSE(host.invoke("show_notification", {{"title", "t"}}).has_value());
}

// The number is taken before the facility is asked, hence id=1 in the error line, but the id is
// remembered only after success. The command itself still succeeds and carries the reason in its
// answer.
TEST_F(NotifyTest, FailingFacilityIsAnsweredAndLogged) {
  host.fake_notifications().failure = "no notification server";
  const Json answer = show({{"title", "t"}, {"body", "b"}});
  EXPECT_EQ(answer.dump(),
            R"({"shown":false,"permission":"granted","reason":"тост не создался: no notification server"})");
  EXPECT_EQ(log(), (std::vector<std::string>{"show id=1 error: no notification server"}));
  EXPECT_TRUE(state()->remembered_ids().empty());
}

// Three calls leave two lines: each request writes one, while merely asking for the permission
// writes none.
TEST_F(NotifyTest, PermissionAnswersAndTheirLogLines) {
  for (const char* name : {"notification_permission", "request_notification_permission"}) {
    auto r = host.invoke(name);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->dump(), R"({"supported":true,"permission":"granted"})") << name;
  }
  EXPECT_TRUE(host.invoke("request_notification_permission").has_value());
  EXPECT_EQ(log(), (std::vector<std::string>{"request_permission -> granted", "request_permission -> granted"}));
}

// Past INT32_MAX both further calls give 1, not 1 and then 2. An id is therefore unique only until
// the counter runs out.
TEST_F(NotifyTest, IdCounterStartsAtOneAndAWrappedCounterGivesOne) {
  NotificationsState fresh;
  EXPECT_EQ(fresh.take_id(), 1);
  EXPECT_EQ(fresh.take_id(), 2);
  NotificationsState near_end(INT32_MAX - 1);
  EXPECT_EQ(near_end.take_id(), INT32_MAX - 1);
  EXPECT_EQ(near_end.take_id(), INT32_MAX);
  EXPECT_EQ(near_end.take_id(), 1);
  EXPECT_EQ(near_end.take_id(), 1);
}

// Seventeen notifications push out id 1, leaving 2 to 17 with the oldest at the front.
TEST_F(NotifyTest, RecentTargetsKeepTheNewestSixteen) {
  for (int i = 1; i <= 17; ++i) show({{"title", "t"}, {"body", std::to_string(i)}});
  const std::deque<std::int32_t> ids = state()->remembered_ids();
  ASSERT_EQ(ids.size(), 16u);
  EXPECT_EQ(ids.front(), 2);
  EXPECT_EQ(ids.back(), 17);
}

// A target is sought in three steps: the click's own data if at least one key passes, then the
// entry remembered for its id, then the newest entry. The three notifications differ in their
// targets, so each payload shows which step answered.
TEST_F(NotifyTest, ClickRoutingFirstMatchWins) {
  show({{"title", "a"}, {"body", "b"}, {"channelId", "10"}, {"serverId", "1"}});  // id 1
  show({{"title", "a"}, {"body", "b"}, {"channelId", "20"}});                     // id 2
  show({{"title", "a"}, {"body", "b"}, {"serverId", "3"}, {"channelId", "30"}});  // id 3
  // Steps are not merged. The second case has channel "99" and a failing server "x", and its
  // server stays null although id 1 is remembered with server "1". In the third case neither value
  // is a string, so the lookup moves on to the entry of id 2.
  const struct {
    const char* name;
    std::optional<std::int32_t> id;
    Json extra;
    Json payload;
    std::string line;
  } cases[] = {
      {"own extra data", 1, {{"channelId", "11"}, {"serverId", "2"}},
       {{"channelId", "11"}, {"serverId", "2"}},
       R"(click id=Some(1) target=Some(NotificationTarget { server_id: Some("2"), channel_id: Some("11") }))"},
      {"one passing key is enough", 1, {{"channelId", "99"}, {"serverId", "x"}},
       {{"channelId", "99"}, {"serverId", nullptr}},
       R"(click id=Some(1) target=Some(NotificationTarget { server_id: None, channel_id: Some("99") }))"},
      {"non-string extra values do not count", 2, {{"channelId", 5}, {"serverId", nullptr}},
       {{"channelId", "20"}, {"serverId", nullptr}},
       R"(click id=Some(2) target=Some(NotificationTarget { server_id: None, channel_id: Some("20") }))"},
      {"the id's entry", 1, Json::object(), {{"channelId", "10"}, {"serverId", "1"}},
       R"(click id=Some(1) target=Some(NotificationTarget { server_id: Some("1"), channel_id: Some("10") }))"},
      {"unknown id: the newest", 77, Json::object(), {{"channelId", "30"}, {"serverId", "3"}},
       R"(click id=Some(77) target=Some(NotificationTarget { server_id: Some("3"), channel_id: Some("30") }))"},
      {"no id: the newest", std::nullopt, Json::object(), {{"channelId", "30"}, {"serverId", "3"}},
       R"(click id=None target=Some(NotificationTarget { server_id: Some("3"), channel_id: Some("30") }))"},
  };
  // Events and window operations are cleared before each click because the previous case left its
  // own. The log is not cleared, so its length is noted first and must grow by exactly one.
  for (const auto& c : cases) {
    host.clear_events();
    host.main_window().clear_operations();
    const std::size_t lines = log().size();
    click(c.id, c.extra);
    ASSERT_EQ(clicked_payloads().size(), 1u) << c.name;
    EXPECT_EQ(clicked_payloads()[0].dump(), c.payload.dump()) << c.name;
    EXPECT_EQ(log().back(), c.line) << c.name;
    EXPECT_EQ(log().size(), lines + 1) << c.name;
    EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"show", "unminimize", "set_focus"}))
        << c.name;
  }
}

TEST_F(NotifyTest, ClickWithNothingRememberedStillBringsTheWindowAndSaysNull) {
  // Hides and minimises the window, then clears the recorded operations so that only those caused
  // by the click are compared. The state checks after it prove that the window really came back.
  host.main_window().minimize();
  (void)host.main_window().hide();
  host.main_window().clear_operations();
  click(5);
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  EXPECT_FALSE(host.main_window().state().minimized);
  EXPECT_TRUE(host.main_window().state().visible);
  ASSERT_EQ(clicked_payloads().size(), 1u);
  // The page always gets both keys, here as null. The log's "target=None" tells this apart from a
  // target with one missing half.
  EXPECT_EQ(clicked_payloads()[0].dump(), R"({"channelId":null,"serverId":null})");
  EXPECT_EQ(log(), (std::vector<std::string>{"click id=Some(5) target=None"}));
}

// The single log line belongs to show(). The other two actions must leave no event, no window
// operation and no line.
TEST_F(NotifyTest, OnlyTapIsHandled) {
  show({{"title", "a"}, {"body", "b"}});
  host.main_window().clear_operations();
  click(1, Json::object(), "dismiss");
  click(1, Json::object(), "default");
  EXPECT_TRUE(clicked_payloads().empty());
  EXPECT_TRUE(host.main_window().operations().empty());
  EXPECT_EQ(log().size(), 1u);
}

// Each channel is 100 plus the id, so the expected values can be read off: id 1 had 101, id 2 has
// 102 and the newest, id 17, has 117.
TEST_F(NotifyTest, AfterSeventeenTheFirstFallsBackToItsExtraDataOrTheNewest) {
  for (int i = 1; i <= 17; ++i) {
    show({{"title", "t"}, {"body", "b"}, {"channelId", std::to_string(100 + i)}});
  }
  // Its own extra data still leads to its channel...
  click(1, {{"channelId", "101"}});
  // ...without it, the first is forgotten and the newest wins.
  click(1);
  const auto payloads = clicked_payloads();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0]["channelId"], "101");
  EXPECT_EQ(payloads[1]["channelId"], "117");
  // The second is still remembered.
  click(2);
  EXPECT_EQ(clicked_payloads().back()["channelId"], "102");
}

// With no window to raise, the event must still go out. Its target comes from the entry remembered
// for id 1, which has a server but no channel.
TEST_F(NotifyTest, WithoutAWindowTheClickStillEmitsAndLogs) {
  show({{"title", "a"}, {"body", "b"}, {"serverId", "9"}});
  host.remove_main_window();
  click(1);
  ASSERT_EQ(clicked_payloads().size(), 1u);
  EXPECT_EQ(clicked_payloads()[0].dump(), R"({"channelId":null,"serverId":"9"})");
}

}  // namespace
}  // namespace hx::test
