/*
 * Spawns Xvfb with one end of a pipe and reads its display number back from the other, then points
 * DISPLAY at that server. A positive pid_ means a running server: the failure paths leave or reset
 * it to -1, and the destructor then has nothing to kill. DISPLAY belongs to the whole process, so
 * the fixture must exist before the code under test connects.
 */
#include "capture_video_xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace hx::test {

OwnXServer::OwnXServer(const std::string& screen) {
  if (const char* display = std::getenv("DISPLAY")) previous_display_ = display;
  int fds[2];
  if (pipe(fds) != 0) return;
  // Xvfb writes the display number it took to this descriptor once it
  // accepts connections; -noreset keeps what a test set up (monitors) when
  // its last client goes.
  const std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp",
                                   "-noreset"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child inherits fds[1] under the same number, which is why its decimal text can go on the
  // command line.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's copy closed, the read below sees end of file if Xvfb exits early, instead of
  // waiting out the timeout.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return;
  }
  pid_ = pid;
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 20'000) <= 0) break;
    char c = 0;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return;
  }
  name_ = ":" + number;
  setenv("DISPLAY", name_.c_str(), 1);
}

OwnXServer::~OwnXServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (previous_display_) {
    setenv("DISPLAY", previous_display_->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
}

}  // namespace hx::test
