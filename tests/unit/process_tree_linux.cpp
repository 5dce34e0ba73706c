/*
 * Tests the process tree against real Linux processes. One test starts a shell with children of
 * its own and looks for both generations in the tree; the other checks that a process that has
 * ended and been collected has no image name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "process_audio/process_tree.h"

extern char** environ;

namespace hx {
namespace {

// Returns the first child found in a fresh snapshot, or nothing when the snapshot fails or the
// parent has no child yet.
std::optional<std::uint32_t> child_of(std::uint32_t parent) {
  auto links = process_links();
  if (!links) return std::nullopt;
  for (const ProcessLink& link : *links) {
    if (link.parent_pid == parent) return link.pid;
  }
  return std::nullopt;
}

TEST(ProcessTreeLinuxTest, OwnTreeHoldsChildAndGrandchild) {
  char sh[] = "sh";
  char flag[] = "-c";
  // The first sleep runs in the background, so the shell has to fork and a grandchild appears.
  char script[] = "sleep 5 & sleep 5";
  char* argv[] = {sh, flag, script, nullptr};
  pid_t child = 0;
  ASSERT_EQ(posix_spawnp(&child, "sh", nullptr, nullptr, argv, environ), 0);
  const auto child_pid = static_cast<std::uint32_t>(child);
  std::optional<std::uint32_t> grandchild;
  // The shell needs time to start its child, so this polls up to 200 times at 10 ms, about two
  // seconds.
  for (int i = 0; i < 200 && !grandchild; ++i) {
    grandchild = child_of(child_pid);
    if (!grandchild) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The tree must be read while both processes are alive. They are killed before the assertions,
  // since a failing ASSERT leaves the test at once and would skip the cleanup.
  const ProcessTree tree = own_process_tree();
  if (grandchild) kill(static_cast<pid_t>(*grandchild), SIGKILL);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(grandchild);
  EXPECT_TRUE(tree.contains(current_process_id()));
  EXPECT_TRUE(tree.contains(child_pid));
  EXPECT_TRUE(tree.contains(*grandchild));
}

TEST(ProcessTreeLinuxTest, EndedProcessHasNoImage) {
  pid_t child = 0;
  char tool[] = "true";
  char* argv[] = {tool, nullptr};
  ASSERT_EQ(posix_spawnp(&child, "true", nullptr, nullptr, argv, environ), 0);
  // Until it is waited for, an ended child keeps its entry in the process table; collecting it
  // removes the pid.
  waitpid(child, nullptr, 0);
  EXPECT_FALSE(image_file_name(static_cast<std::uint32_t>(child)));
}

}  // namespace
}  // namespace hx
