/*
 * Kills a child process through fatal, a failed check, an escaped exception or a bare terminate,
 * and compares the log line it leaves with the exact expected text. crash_message rebuilds that
 * text from thread, place and message, so a change to the log format has to be made there too.
 * EXPECT_DEATH runs its statement in the child, while the parent's LogFolder, created first, is
 * where the line is read back. Counting the lines matters as much as their text, because a crash
 * must be reported once.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "core/thread_name.h"
#include "core/crash.h"
#include "core/log.h"
#include "logs_test_support.h"
#include "settings/settings_store.h"

namespace hx::test {
namespace {

constexpr const char* kMain = "screen-capture.log";

std::string crash_message(std::string_view thread, std::string_view place, std::string_view text) {
  return fmt::format("ПАНИКА (падение приложения): поток={} место={} текст={}", thread, place, text);
}

// Holds the line number of the fatal call in the function directly below, which the tests expect
// in the log. The two lines must stay adjacent: anything inserted between them, even a comment,
// makes the number wrong.
constexpr int kFatalLine = __LINE__ + 1;
[[noreturn]] void fail_with_lost_frame() { fatal("кадр не пришёл за 2 с"); }

// A null name leaves the thread unnamed, which one test needs. Joining keeps the caller waiting,
// so the process can end only through the crash in body.
void run_on_thread(const char* name, void (*body)()) {
  std::thread([name, body] {
    if (name != nullptr) set_current_thread_name(name);
    body();
  }).join();
}

TEST(LogsCrashDeathTest, FatalOnTheCaptureThreadWritesOneLineNamingThreadPlaceAndText) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        log_line("--- запуск приложения ---");
        run_on_thread("hx-capture-video", [] { fail_with_lost_frame(); });
      },
      "fatal error in thread 'hx-capture-video'");

  const auto lines = folder.lines(kMain);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "--- запуск приложения ---");
  // The logged place is the line that called fatal, not a line inside fatal itself.
  EXPECT_EQ(lines[1].message,
            crash_message("hx-capture-video", fmt::format("{}:{}", __FILE__, kFatalLine), "кадр не пришёл за 2 с"));
  EXPECT_GE(lines[1].stamp, lines[0].stamp);
}

TEST(LogsCrashDeathTest, FatalOnTheMainThreadNamesIt) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        fail_with_lost_frame();
      },
      "fatal error in thread 'main'");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0],
            crash_message("main", fmt::format("{}:{}", __FILE__, kFatalLine), "кадр не пришёл за 2 с"));
}

TEST(LogsCrashDeathTest, FatalOnAnUnnamedThread) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        run_on_thread(nullptr, [] { fail_with_lost_frame(); });
      },
      "fatal error in thread");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  // An unnamed thread gets a placeholder, so the field is never left blank.
  EXPECT_EQ(messages[0],
            crash_message("<без имени>", fmt::format("{}:{}", __FILE__, kFatalLine), "кадр не пришёл за 2 с"));
}

TEST(LogsCrashDeathTest, CheckMacroNamesTheCondition) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        const int frames = 0;
        HX_CHECK(frames > 0);
      },
      "check failed");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  // Only fragments are compared, because the place between them holds this file's path and a line
  // number that moves with every edit. The condition appears as its source text, not its value.
  EXPECT_NE(messages[0].find("поток=main место="), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find(" текст=check failed: frames > 0"), std::string::npos) << messages[0];
}

TEST(LogsCrashDeathTest, PlaceInsideTheShellIsRelativeToTheRepository) {
  // A broken invariant deep in a library: the line names the source file as
  // the repository does, whichever folder the build reached it through.
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        DesktopSettings settings;
        settings.settings = Json::array();
        (void)serialize_settings(settings);
      },
      "check failed");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  const std::string_view marker = " место=";
  const auto at = messages[0].find(marker);
  ASSERT_NE(at, std::string::npos) << messages[0];
  // Takes everything after the marker, message included, which is why only the start is compared.
  // The line number after the colon is left open.
  const std::string place = messages[0].substr(at + marker.size());
  EXPECT_TRUE(place.starts_with("src/settings/settings_writer.cpp:")) << place;
}

// body is a function pointer, so each case must be a lambda without captures; text is what the log
// should hold after the last field label.
struct ExceptionCase {
  const char* name;
  void (*body)();
  const char* text;
};

class LogsCrashExceptionDeathTest : public ::testing::TestWithParam<ExceptionCase> {};

TEST_P(LogsCrashExceptionDeathTest, UncaughtExceptionOnAThreadWritesItsText) {
  const auto& c = GetParam();
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        log_line("before");
        run_on_thread("hx-process-audio", c.body);
      },
      "terminate called");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], crash_message("hx-process-audio", "std::terminate", c.text));
}

// Standard exceptions, strings and C strings give their own text. An empty what() stays empty and
// is not replaced by the placeholder, which is kept for types that carry no readable text, such as
// the int 42.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LogsCrashExceptionDeathTest,
    ::testing::Values(
        ExceptionCase{"StdException", [] { throw std::runtime_error("устройство пропало"); },
                      "устройство пропало"},
        ExceptionCase{"String", [] { throw std::string("строка сломалась"); }, "строка сломалась"},
        ExceptionCase{"CString", [] { throw "литерал"; }, "литерал"},
        ExceptionCase{"EmptyWhat", [] { throw std::runtime_error(""); }, ""},
        ExceptionCase{"Other", [] { throw 42; }, "<нечитаемая паника>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogsCrashDeathTest, TerminateWithoutAnExceptionIsUnreadable) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        std::terminate();
      },
      "");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], crash_message("main", "std::terminate", "<нечитаемая паника>"));
}

TEST(LogsCrashDeathTest, InstallingTwiceKeepsOneHook) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        install_crash_hook();
        // Not on this thread: the test framework catches what escapes it.
        run_on_thread("hx-test", [] { throw std::runtime_error("once"); });
      },
      "");
  // Installed twice over itself, the hook would run twice.
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{crash_message("hx-test", "std::terminate", "once")});
}

}  // namespace
}  // namespace hx::test
