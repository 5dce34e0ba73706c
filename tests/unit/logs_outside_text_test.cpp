// Lines built from addresses, errors and stream names that come from outside
// the shell: whatever they hold, each stays one line of its log.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "core/crash.h"
#include "core/log.h"
#include "logs_test_support.h"
#include "process_audio/session_mixer.h"
#include "shell/navigation.h"
#include "test_host.h"

namespace hx::test {
namespace {

class OutsideTextLogTest : public ::testing::Test {
 protected:
  void navigate(const std::string& url) {
    host.run_on_main([&] { on_navigation(host, host.config(), url); });
    host.drain_tasks();
  }
  // The messages of the file, whose every line must be "[<stamp>] <message>".
  std::vector<std::string> link_log() const {
    std::vector<std::string> messages;
    for (auto& line : parse_log(read_file(log_folder() / "link-open.log").value_or(""))) {
      messages.push_back(std::move(line.message));
    }
    return messages;
  }

  TempDir dir;
  ScopedEnv state_home{"XDG_STATE_HOME", dir.path().string()};
  ScopedEnv local_app_data{"LOCALAPPDATA", dir.path().string()};
  mutable OneTaskHost host{{dir.path() / "appdata", nullptr}, service_config("halvex.chat", "halvex.app")};
};

using Lines = std::vector<std::string>;

TEST_F(OutsideTextLogTest, ADeniedAddressCannotStartALine) {
  navigate("mailto:a\n[1700000000000] open: https://forged.example/\r\xE2\x80\xA8");
  EXPECT_EQ(link_log(), Lines{"navigation denied: mailto:a\\n[1700000000000] open: https://forged.example/\\r\\u2028 — "
                              "схема mailto: разрешены только http и https"});
}

TEST_F(OutsideTextLogTest, TheSystemsErrorTextCannotStartALine) {
  host.fake_opener().fail_with("нет браузера\n[1] opened: https://forged.example/");
  navigate("https://example.com/");
  EXPECT_EQ(link_log(), (Lines{"open: https://example.com/",
                               "error: https://example.com/ — системный браузер не открылся: нет браузера\\n[1] "
                               "opened: https://forged.example/",
                               "navigation denied: https://example.com/ — системный браузер не открылся: нет "
                               "браузера\\n[1] opened: https://forged.example/"}));
}

TEST(OutsideTextMainLog, AStreamNameCannotStartALine) {
  LogFolder logs;
  SessionMixer mixer;
  const MixClock::time_point t0{};
  ASSERT_TRUE(mixer.add(1, "плеер\n[1700000000000] [process-audio] поддельная строка", 42, t0));
  const std::vector<float> samples(2 * 480, 0.25f);
  mixer.push(1, samples, t0);
  ASSERT_EQ(mixer.mix(t0), MixOutcome::kBlock);
  EXPECT_EQ(logs.messages("screen-capture.log"),
            Lines{"[process-audio] MIX_SESSIONS: звук пошёл, играющих источников 1 [42:плеер\\n[1700000000000] "
                  "[process-audio] поддельная строка]"});
}

// A failure's text may quote what it failed on.
TEST(OutsideTextCrashDeathTest, AFailuresTextCannotStartALine) {
  LogFolder logs;
  EXPECT_DEATH(
      {
        install_crash_hook();
        fatal("разбор не удался: 'a\n[1700000000000] [capture-video] поддельная строка'");
      },
      "");
  const auto messages = logs.messages("screen-capture.log");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].starts_with("ПАНИКА (падение приложения): поток=")) << messages[0];
  EXPECT_TRUE(messages[0].ends_with(" текст=разбор не удался: 'a\\n[1700000000000] [capture-video] поддельная строка'"))
      << messages[0];
}

}  // namespace
}  // namespace hx::test
