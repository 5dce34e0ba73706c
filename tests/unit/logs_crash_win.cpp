/*
 * Raises an access violation on a named thread of a child process and checks that the installed
 * hook logs it as a second line, after the ordinary one.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <fmt/format.h>

#include <thread>

#include "core/thread_name.h"
#include "core/crash.h"
#include "core/log.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

TEST(LogsCrashSehDeathTest, UnhandledAccessViolationOnAThreadIsLogged) {
  LogFolder folder;
  EXPECT_DEATH(
      {
        install_crash_hook();
        log_line("before");
        std::thread([] {
          set_current_thread_name("hx-capture-video");
          RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        }).join();
      },
      "");
  const auto messages = folder.messages("screen-capture.log");
  ASSERT_EQ(messages.size(), 2u);
  // Only the start is compared, because the address after 0x differs between runs. 0xC0000005 is
  // the numeric value of EXCEPTION_ACCESS_VIOLATION.
  EXPECT_TRUE(messages[1].starts_with(
      "ПАНИКА (падение приложения): поток=hx-capture-video место=EXCEPTION_ACCESS_VIOLATION "
      "текст=unhandled exception 0xC0000005 at 0x"))
      << messages[1];
}

}  // namespace
}  // namespace hx::test
