// The runtime's DLL stays loaded until the process ends, after every
// object it handed out has been released: the real runtime runs threads of
// its own that would be left without their code if the shell freed it at
// quit.

#include <windows.h>

#include <gtest/gtest.h>

#include "core/win_text.h"
#include "double_run.h"
#include "processes.h"
#include "test_host.h"

namespace hx::test {
namespace {

TEST(RuntimeKept, LoadedUntilTheProcessEndsWithEverythingReleased) {
  TempDir temp;
  const auto detached = temp.path() / "detached.txt";
  ScopedEnv detach_to("HX_WEBVIEW2_DOUBLE_DETACH", narrow(detached.native()));
  const DoubleRun run = run_with_double({});
  EXPECT_EQ(run.status, 0u);
  ASSERT_FALSE(run.seen.empty());
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
  EXPECT_EQ(read_file(detached), "process exit live=0\n");
}

}  // namespace
}  // namespace hx::test
