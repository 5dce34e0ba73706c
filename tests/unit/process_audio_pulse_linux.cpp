// The PulseAudio half of the session enumeration against a real server of
// the test's own (the machine's pulseaudio, started in a private runtime
// folder), for the failures the e2e session cannot stage.

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <chrono>
#include <filesystem>
#include <thread>

#include "process_audio/audio_capture_linux.h"
#include "process_audio/session_pids.h"
#include "test_host.h"

// POSIX leaves this declaration to the program. The spawned daemon gets this environment,
// including the folders set by the test.
extern char** environ;

namespace hx {
namespace {

// A pulseaudio daemon without any sink, ended when the test ends.
class PrivateServer {
 public:
  // Returns once the socket exists or the wait runs out. The runtime folder must already be set as
  // XDG_RUNTIME_DIR, since the daemon picks its socket path from there and this argument only says
  // where to look.
  explicit PrivateServer(const std::filesystem::path& runtime) {
    // Staying in the foreground keeps the daemon as the direct child, so its pid can be signalled
    // and waited for. Without the default script it loads only the local socket module, hence no
    // sinks.
    std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n",
                                     "--disallow-exit", "--log-level=error", "--load=module-native-protocol-unix"};
    // Points into the strings above, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Zero marks that there is no child. It skips the wait below and the kill in the destructor,
    // where pid 0 would signal the test's own process group.
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    const auto socket = runtime / "pulse" / "native";
    // Waits at most 100 times 50 ms, about five seconds.
    for (int i = 0; i < 100 && pid_ != 0 && !std::filesystem::exists(socket); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ready_ = std::filesystem::exists(socket);
  }
  ~PrivateServer() {
    if (pid_ == 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child, so it has ended before the test's folder and environment are taken down.
    waitpid(pid_, &status, 0);
  }
  // A copy would signal and wait for the same child twice.
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  bool ready() const { return ready_; }

 private:
  pid_t pid_ = 0;
  bool ready_ = false;
};

// A socket that takes connections into its backlog and never answers: the
// client's connect succeeds and its handshake waits for ever.
class SilentServer {
 public:
  explicit SilentServer(const std::filesystem::path& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // The checks stop at the first failure. Nothing accepts the connections, so the backlog of 8
    // has to hold those of both calls in the test.
    ready_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
             ::listen(fd_, 8) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool ready() const { return ready_; }

 private:
  int fd_ = -1;
  bool ready_ = false;
};

bool have_pulseaudio() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

TEST(PulseSessionsTest, NoServerIsAConnectionFailure) {
  test::TempDir dir;
  test::ScopedEnv server("PULSE_SERVER", "unix:" + (dir.path() / "none").string());
  const auto pids = default_output_session_pids();
  ASSERT_FALSE(pids.has_value());
  // Only the start and the end are compared; the server library's wording in between is left open.
  EXPECT_TRUE(pids.error().starts_with("не удалось подключиться к звуковому серверу PulseAudio: ")) << pids.error();
  EXPECT_TRUE(pids.error().ends_with(" (PA_ERR_CONNECTIONREFUSED, код 6)")) << pids.error();
}

TEST(PulseSessionsTest, AServerThatNeverAnswersIsATimeoutForTheListsAndTheCapture) {
  test::TempDir dir;
  SilentServer silent(dir.path() / "silent");
  ASSERT_TRUE(silent.ready());
  test::ScopedEnv server("PULSE_SERVER", "unix:" + (dir.path() / "silent").string());
  const std::string timeout =
      "не удалось подключиться к звуковому серверу PulseAudio: Timeout (PA_ERR_TIMEOUT, код 8)";
  const auto pids = default_output_session_pids();
  ASSERT_FALSE(pids.has_value());
  EXPECT_EQ(pids.error(), timeout);
  AudioCaptureControl control;
  // The capture connects on its own, so it must reach the same time limit instead of hanging.
  const auto loopback = activate_process_loopback(static_cast<std::uint32_t>(::getpid()), control);
  ASSERT_FALSE(loopback.has_value());
  EXPECT_EQ(loopback.error(), timeout);
}

TEST(PulseSessionsTest, ServerWithoutSinksHasNoDefaultOutput) {
  if (!have_pulseaudio()) GTEST_SKIP() << "pulseaudio is not installed";
  test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "home");
  test::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  test::ScopedEnv home("HOME", (dir.path() / "home").string());
  // PULSE_SERVER would take precedence over the runtime folder, through which the client is meant
  // to find the daemon.
  test::ScopedEnv server("PULSE_SERVER", std::nullopt);
  // Declared after the environment, which the daemon inherits at its start, and so destroyed
  // before it.
  PrivateServer daemon(dir.path());
  ASSERT_TRUE(daemon.ready());
  const auto pids = default_output_session_pids();
  ASSERT_FALSE(pids.has_value());
  EXPECT_EQ(pids.error(), "нет устройства вывода по умолчанию: No such entity (PA_ERR_NOENTITY, код 5)");
}

}  // namespace
}  // namespace hx
