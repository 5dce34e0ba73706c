#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/paths.h"
#include "core/guard.h"
#include "core/log.h"
#include "core/thread_name.h"
#include "host/restart_handoff.h"
#include "platform/gtk/socket_io.h"

namespace hx::gtk {

namespace {

// Call it straight after the failed system call, before anything else can overwrite errno.
std::string errno_text(const char* what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

constexpr std::size_t kSocketPathRoom = sizeof(sockaddr_un::sun_path);

std::filesystem::path socket_in(const std::filesystem::path& dir, const std::string& identifier) {
  return dir / (identifier + ".sock");
}

// $XDG_RUNTIME_DIR is private to the user by definition; the /tmp fallback
// must be made and checked so that no other user can plant a socket there.
// A runtime folder so deep that the socket's path does not fit a socket
// address (108 bytes) falls back too: every launch of the user decides
// the same way, so the first and a later launch still meet.
std::expected<std::filesystem::path, std::string> runtime_folder(const std::string& identifier) {
  if (auto dir = env_utf8("XDG_RUNTIME_DIR"); dir && !dir->empty() && std::filesystem::is_directory(*dir) &&
                                             socket_in(*dir, identifier).native().size() < kSocketPathRoom) {
    return std::filesystem::path(*dir);
  }
  const auto dir = std::filesystem::path("/tmp") / fmt::format("{}-{}", identifier, ::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text("mkdir"));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text("lstat"));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(fmt::format("{} is not a private folder of this user", dir.string()));
  }
  return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= kSocketPathRoom) return std::unexpected("socket path too long: " + text);
  std::memcpy(addr.sun_path, text.c_str(), text.size() + 1);
  return addr;
}

// The limit applies to each blocking call, not to the exchange as a whole. A receive that times
// out makes read_exact answer false.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

bool read_exact(int fd, std::string& out, std::size_t n) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
    if (r < 0 && errno == EINTR) continue;
    // Zero means the peer closed early; a negative result covers timeouts as well. In both cases
    // `out` keeps its full size, partly filled.
    if (r <= 0) return false;
    got += static_cast<std::size_t>(r);
  }
  return true;
}

InstanceMessage this_launch() {
  InstanceMessage m;
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  m.args = split_nul_list(std::string(std::istreambuf_iterator<char>(cmdline), {}));
  std::error_code ec;
  m.cwd = std::filesystem::current_path(ec).string();
  // A Wayland launcher hands an xdg-activation token, an X11 one a
  // startup-notification id; the window comes forward with either.
  if (auto token = env_utf8("XDG_ACTIVATION_TOKEN"); token && !token->empty()) {
    m.startup_id = *token;
  } else if (auto id = env_utf8("DESKTOP_STARTUP_ID")) {
    m.startup_id = *id;
  }
  return m;
}

// The running instance may still be starting (it holds the lock before it
// listens), so connecting is retried for a short while.
void hand_over(const std::filesystem::path& socket_path) {
  auto addr = socket_address(socket_path);
  if (!addr) return;
  const std::string message = encode_instance_message(this_launch());
  // Up to 50 tries with 40 ms between them, about two seconds in all. Each try uses a fresh
  // socket.
  for (int attempt = 0; attempt < 50; ++attempt) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid()) break;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) == 0) {
      set_timeouts(fd.get(), 5);
      std::string ack;
      // The byte arrives after the other side has decoded the message. A failure once connected
      // ends the loop instead of retrying, so one launch cannot be delivered twice.
      if (send_all(fd.get(), message) && read_exact(fd.get(), ack, 1)) return;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  report_error("single instance: the running instance did not take the hand-over");
}

// A restart starts the new shell before the old one has ended; the new one
// waits (bounded) for the old one's guard rather than handing over to the
// process that is going away. The variable is not passed on to this
// instance's own children.
void wait_for_replaced_instance(int lock) {
  auto value = env_utf8(kRestartVariable);
  if (!value) return;
  ::unsetenv(kRestartVariable);
  const pid_t old = static_cast<pid_t>(std::atoi(value->c_str()));
  // atoi gives 0 for text that is no number, and kill() treats zero and negative values as process
  // groups rather than one process.
  if (old <= 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
      // Taken: acquire() takes it again on the same open file, which succeeds.
      return;
    }
    // Signal 0 merely tests for existence. ESRCH means the old process is gone, so acquire() can
    // try the lock itself; another error, such as EPERM, keeps the wait going.
    if (::kill(old, 0) != 0 && errno == ESRCH) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

// The pipe exists to interrupt the listener's endless poll when the guard is destroyed.
SingleInstance::SingleInstance(UniqueFd lock, UniqueFd listener, std::filesystem::path socket_path)
    : lock_(std::move(lock)), listener_(std::move(listener)), socket_path_(std::move(socket_path)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) == 0) {
    wake_read_.reset(fds[0]);
    wake_write_.reset(fds[1]);
  }
}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    // The stop request alone would not end a blocked poll, hence the byte. Joining here also keeps
    // the listener and receiver alive until the thread has finished with them.
    thread_.request_stop();
    if (wake_write_.valid()) (void)!::write(wake_write_.get(), "x", 1);
    thread_.join();
  }
  // Only the holder of the lock may remove the socket; it still holds it.
  ::unlink(socket_path_.c_str());
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(const std::string& identifier) {
  auto dir = runtime_folder(identifier);
  if (!dir) return std::unexpected(dir.error());
  const auto lock_path = *dir / (identifier + ".lock");
  const auto socket_path = socket_in(*dir, identifier);

  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock.valid()) return std::unexpected(errno_text("open lock file"));
  wait_for_replaced_instance(lock.get());
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return std::unexpected(errno_text("flock"));
    hand_over(socket_path);
    return std::unique_ptr<SingleInstance>();
  }

  // Holding the lock: any socket file left is a crashed run's.
  ::unlink(socket_path.c_str());
  auto addr = socket_address(socket_path);
  if (!addr) return std::unexpected(addr.error());
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return std::unexpected(errno_text("socket"));
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof(*addr)) != 0) {
    return std::unexpected(errno_text("bind"));
  }
  ::chmod(socket_path.c_str(), 0600);
  if (::listen(listener.get(), 8) != 0) return std::unexpected(errno_text("listen"));
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(lock), std::move(listener), socket_path));
}

// Call this once: the thread reads receiver_ without a lock, which works because it is set before
// the thread starts.
void SingleInstance::listen(Receiver receiver) {
  receiver_ = std::move(receiver);
  thread_ = std::jthread([this](std::stop_token stop) {
    run_guarded("the single-instance listener", [&] { accept_loop(stop); });
  });
}

void SingleInstance::accept_loop(std::stop_token stop) {
  set_current_thread_name("hx-single-instance");
  while (!stop.stop_requested()) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the listener, so shutdown wins over a launch that is waiting.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (client.valid()) serve(client.get());
  }
}

void SingleInstance::serve(int client) {
  // Only this user's processes may hand over.
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) return;
  // Clients are served in turn on this one thread, so a silent one must not block the next for
  // long.
  set_timeouts(client, 2);
  std::string prefix, body;
  if (!read_exact(client, prefix, 4)) return;
  auto n = decode_instance_length(prefix);
  if (!n || !read_exact(client, body, *n)) return;
  auto message = decode_instance_body(body);
  if (!message) return;
  (void)send_all(client, "k");
  if (receiver_) receiver_(std::move(*message));
}

}  // namespace hx::gtk
