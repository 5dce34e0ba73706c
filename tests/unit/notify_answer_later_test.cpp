// A notification whose server has not answered yet: the main thread goes on,
// and the page's answer, the remembered target and the log line wait for
// the server's word.

#include <gtest/gtest.h>

#include <future>

#include "logs_test_support.h"
#include "notify/notification_commands.h"
#include "notify/notifications_state.h"
#include "test_host.h"

namespace hx::test {
namespace {

// What the server finally says, and the three things that must follow from it: the page's answer,
// the log lines and the number of remembered targets.
struct LaterCase {
  const char* name;
  Status server_answer;
  Json page_answer;
  std::vector<std::string> log;
  std::size_t remembered;
};

// Every case has its own host, which is why both rows can expect id=1.
class NotifyAnswerLaterTest : public ::testing::TestWithParam<LaterCase> {
 protected:
  LogFolder logs;
  TempDir dir;
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};
};

// The command runs on a second thread because its call returns only once the server has answered.
// The test thread stays free to check the silence and then to release the answer.
TEST_P(NotifyAnswerLaterTest, AnswerWaitsForTheServerWithoutHoldingTheMainThread) {
  // Makes the fake server keep each reply callback in `held` instead of calling it.
  host.fake_notifications().hold = true;
  auto answer = std::async(std::launch::async, [this] {
    return host.invoke("show_notification", {{"title", "t"}, {"body", "b"}, {"channelId", "5"}});
  });
  // The main thread answers other work while the server is silent.
  for (int i = 0; i < 50 && host.fake_notifications().held.empty(); ++i) host.run_on_main([] {});
  // The loop above gives up after 50 rounds, so a command that never reached the server fails here
  // and not at held.at(0) below.
  ASSERT_EQ(host.fake_notifications().held.size(), 1u);
  host.run_on_main([] {});
  // A wait of zero seconds only asks whether the answer is ready; timeout means the page is still
  // waiting.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  EXPECT_TRUE(logs.messages("notifications.log").empty());
  EXPECT_TRUE(host.states().get<NotificationsState>()->remembered_ids().empty());

  // Plays the server's late reply on the main thread. The log and the remembered ids are read
  // right after get(), so both must be settled before the page is answered.
  host.run_on_main([this] { host.fake_notifications().held.at(0)(GetParam().server_answer); });
  const CommandResult r = answer.get();
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, GetParam().page_answer);
  EXPECT_EQ(logs.messages("notifications.log"), GetParam().log);
  EXPECT_EQ(host.states().get<NotificationsState>()->remembered_ids().size(), GetParam().remembered);
}

// A server error is not a command error: the page still gets a value, with shown false, the
// permission unchanged and the reason inside. Nothing is remembered for it, so the count is 0.
INSTANTIATE_TEST_SUITE_P(
    Answers, NotifyAnswerLaterTest,
    ::testing::Values(
        LaterCase{"Shown", Status{}, Json{{"shown", true}, {"permission", "granted"}},
                  {"shown id=1 title=\"t\" body=\"b\" channel=Some(\"5\") server=None"}, 1},
        LaterCase{"TimedOut", Status(std::unexpected(std::string("Timeout was reached"))),
                  Json{{"shown", false}, {"permission", "granted"}, {"reason", "тост не создался: Timeout was reached"}},
                  {"show id=1 error: Timeout was reached"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::test
