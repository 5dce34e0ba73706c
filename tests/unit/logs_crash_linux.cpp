/*
 * Crashes a child process by signal, abort, fatal or an escaped exception, then has the parent
 * read the log that the child left behind. Each test creates its LogFolder before the crash
 * statement, and the child installs the hook before it fails. The checks cover three things
 * together: the exact log line, that it appears only once, and how the process ended. The hook
 * must record the crash without swallowing it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "core/thread_name.h"
#include "core/crash.h"
#include "core/log.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

constexpr const char* kMain = "screen-capture.log";
constexpr std::string_view kPrefix = "ПАНИКА (падение приложения): поток=";

// The name is set inside the new thread before body runs, so it is already in place at the crash.
// body is a plain function pointer, so only lambdas without captures fit.
void on_named_thread(const char* name, void (*body)()) {
  std::thread([name, body] {
    set_current_thread_name(name);
    body();
  }).join();
}

// A read the compiler cannot prove invalid, so it really happens.
volatile std::uintptr_t g_bad_address = 16;

TEST(LogsCrashSignalDeathTest, RaisedSegvOnTheCaptureThreadIsLoggedAndStillKills) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        log_line("before");
        on_named_thread("hx-capture-video", [] { std::raise(SIGSEGV); });
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto messages = folder.messages(kMain);
  // One line is "before" and the other the crash; a third would mean the crash was reported twice.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], fmt::format("{}hx-capture-video место=SIGSEGV текст=invalid memory access", kPrefix));
}

TEST(LogsCrashSignalDeathTest, RealFaultNamesTheAddress) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        log_line("before");
        on_named_thread("hx-process-audio", [] {
          // Unlike a signal sent with raise, a real fault carries an address: 16 here, logged as
          // 0x10. The volatile read and the printf keep the load from being optimised away.
          const int value = *reinterpret_cast<volatile int*>(g_bad_address);
          std::printf("%d\n", value);
        });
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1],
            fmt::format("{}hx-process-audio место=SIGSEGV текст=invalid memory access at 0x10", kPrefix));
}

// Before any line the main log holds no handle; the signal path opens the
// file itself, folders included.
TEST(LogsCrashSignalDeathTest, SignalBeforeTheFirstLineOpensTheLogItself) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        std::raise(SIGBUS);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  // The main thread is reported as "main" although the test never names it.
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{fmt::format("{}main место=SIGBUS текст=bus error", kPrefix)});
}

TEST(LogsCrashSignalDeathTest, AbortIsLoggedOnce) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        std::abort();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(folder.messages(kMain), std::vector<std::string>{fmt::format("{}main место=SIGABRT текст=abort", kPrefix)});
}

TEST(LogsCrashSignalDeathTest, FatalEndsWithAbortWithoutASecondLine) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        fatal("сломано");
      },
      ::testing::KilledBySignal(SIGABRT), "fatal error in thread 'main'");
  const auto messages = folder.messages(kMain);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].ends_with(" текст=сломано")) << messages[0];
}

TEST(LogsCrashSignalDeathTest, UncaughtExceptionEndsWithoutASecondLine) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        install_crash_hook();
        on_named_thread("hx-test", [] { throw std::runtime_error("один раз"); });
      },
      ::testing::KilledBySignal(SIGABRT), "terminate called");
  EXPECT_EQ(folder.messages(kMain),
            std::vector<std::string>{fmt::format("{}hx-test место=std::terminate текст=один раз", kPrefix)});
}

// An earlier handler is not lost: the hook hands the signal on to it.
TEST(LogsCrashSignalDeathTest, EarlierHandlerStillRuns) {
  LogFolder folder;
  EXPECT_EXIT(
      {
        std::signal(SIGFPE, [](int) {
          const char text[] = "earlier handler ran\n";
          [[maybe_unused]] auto n = ::write(2, text, sizeof text - 1);
          std::_Exit(7);
        });
        install_crash_hook();
        std::raise(SIGFPE);
      },
      ::testing::ExitedWithCode(7), "earlier handler ran");
  EXPECT_EQ(folder.messages(kMain),
            std::vector<std::string>{fmt::format("{}main место=SIGFPE текст=arithmetic fault", kPrefix)});
}

}  // namespace
}  // namespace hx::test
