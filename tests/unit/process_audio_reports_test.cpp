/*
 * Checks the log lines and results of the reports on which processes and audio sessions fall
 * inside the excluded process tree. FakeAudioPlatform supplies the process names, session pids and
 * tree, the report functions run on it, and LogFolder gives back what reached screen-capture.log.
 * Messages are compared word for word and in order, so a changed text or an additional line breaks
 * the tests that compare the whole log.
 */
#include <gtest/gtest.h>

#include "logs_test_support.h"
#include "process_audio_fake.h"

namespace hx {
namespace {

using test::FakeAudioPlatform;

// Taking the first name from the product's own list keeps the tests in step with that list.
std::string web_name() { return std::string(browser_process_names()[0]); }

// Shifts just the bytes 'a' to 'z', for example 97 to 65, and leaves the others alone. It yields a
// second spelling of the browser name that must still match.
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

TEST(ReportTreeExclusionTest, BrowserInsideTheTree) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // Three browser processes exist, and 120 and 130 are in the tree passed below while 90 is not,
  // hence 3 in the system and 2 in the exclusion. The upper-case spelling at 120 is counted too,
  // so matching ignores case, yet the log prints it as it was given.
  fake.named = {{100, "halvex"}, {90, web_name()}, {120, upper_ascii(web_name())}, {130, web_name()}};
  report_tree_exclusion(fake, {100, {100, 120, 130}});
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{
                "[process-audio] исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid=100 "
                "всего=3 [100:halvex, 120:" + upper_ascii(web_name()) + ", 130:" + web_name() + "]",
                "[process-audio] проверка исключения: процессов " + std::string(kBrowserEngineName) +
                    " в системе 3, из них в исключении 2 — [120, 130]"}));
}

TEST(ReportTreeExclusionTest, BrowserOutsideTheTreeWarnsForEach) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // Neither browser pid is in the tree, which holds 100 alone. The log gets the summary, one
  // general warning with the count 2, then one warning per pid.
  fake.named = {{100, "halvex"}, {90, web_name()}, {95, web_name()}};
  report_tree_exclusion(fake, {100, {100}});
  const std::string engine(kBrowserEngineName);
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{
                "[process-audio] исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid=100 "
                "всего=1 [100:halvex]",
                "[process-audio] ВНИМАНИЕ: процессы " + engine + " (" + browser_process_names_text() +
                    ") не найдены в нашем дереве процессов (в дереве 1 процессов). В системе сейчас процессов " +
                    engine + ": 2 — если среди них есть играющие звук, они в исключение не попали",
                "[process-audio] ВНИМАНИЕ: процесс " + engine + " pid=90 НЕ в исключении (не наш потомок)",
                "[process-audio] ВНИМАНИЕ: процесс " + engine + " pid=95 НЕ в исключении (не наш потомок)"}));
}

TEST(LeakedSessionsTest, BrowserSessionsOutsideTheTreeInOrder) {
  // A session is returned when its name is a browser's in either case and its tree flag is false.
  // Pid 41 fails on the name and 42 on the flag, so 40 and 43 remain, in input order.
  const std::vector<AudioSession> sessions = {
      {web_name(), 40, false}, {"player", 41, false}, {upper_ascii(web_name()), 42, true}, {upper_ascii(web_name()), 43, false}};
  EXPECT_EQ(leaked_webview2_sessions(sessions),
            (std::vector<AudioSession>{{web_name(), 40, false}, {upper_ascii(web_name()), 43, false}}));
  EXPECT_TRUE(leaked_webview2_sessions({}).empty());
}

TEST(ReportSystemSessionsTest, MarksTreeSessionsAndFindsNoLeak) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // Pid 0 and the second 120 are dropped, leaving two sessions, which come back ordered by name
  // rather than as enumerated.
  fake.pids = std::vector<std::uint32_t>{120, 0, 7, 120};
  fake.image_names = {{120, web_name()}, {7, "aplay"}};
  fake.tree = {100, {100, 120}};
  // The last argument is the size of the exclusion and appears in the log as "исключаем=2"; the +
  // and - marks come from the tree.
  const auto sessions = report_system_sessions(fake, 100, 2);
  EXPECT_EQ(sessions, (std::vector<AudioSession>{{"aplay", 7, false}, {web_name(), 120, true}}));
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{
                "[process-audio] аудиосессии системы (знак «+» — PID в исключении, «-» — нет): всего=2 наш_pid=100 "
                "исключаем=2 [7-:aplay, 120+:" + web_name() + "]",
                "[process-audio] проверка сессий: ни одна аудиосессия " + browser_process_names_text() +
                    " не осталась вне исключения (сессий " + std::string(kBrowserEngineName) + " со звуком: 1)"}));
}

TEST(ReportSystemSessionsTest, WarnsForEveryLeakedSession) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // Pid 300 is enumerated first, but the two names are equal once case is ignored, so the lower
  // pid 200 is warned about first.
  fake.pids = std::vector<std::uint32_t>{300, 200};
  // No tree is given to the fake, so both sessions count as outside it.
  fake.image_names = {{300, web_name()}, {200, upper_ascii(web_name())}};
  const auto sessions = report_system_sessions(fake, 100, 1);
  ASSERT_EQ(sessions.size(), 2u);
  const auto messages = logs.messages("screen-capture.log");
  ASSERT_EQ(messages.size(), 3u);
  // The warning shows web_name() although pid 200 has the upper-case image name, so it does not
  // echo the session's own spelling. Entry 0 of the log comes before the per-session warnings.
  EXPECT_EQ(messages[1], "[process-audio] ВНИМАНИЕ: аудиосессия " + web_name() +
                             " pid=200 играет звук и НЕ входит в исключение — этот процесс не потомок нашего .exe, "
                             "исключение дерева его не покрывает");
  EXPECT_EQ(messages[2], "[process-audio] ВНИМАНИЕ: аудиосессия " + web_name() +
                             " pid=300 играет звук и НЕ входит в исключение — этот процесс не потомок нашего .exe, "
                             "исключение дерева его не покрывает");
}

TEST(ReportSystemSessionsTest, EnumerationFailureLoggedAndEmpty) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // A failed enumeration gives an empty list to the caller, so the log line is what sets it apart
  // from a system without sessions.
  fake.pids = std::unexpected(std::string("сбой"));
  EXPECT_TRUE(report_system_sessions(fake, 100, 1).empty());
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{"[process-audio] аудиосессии системы: перечислить не удалось (сбой) — "
                                      "проверить, попадает ли звук голосового чата в исключение, нельзя"}));
}

}  // namespace
}  // namespace hx
