#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/crash_line.h"
#include "core/main_log.h"

namespace hx::detail {

namespace {

struct FatalSignal {
  int number;
  // The place of the crash line: a signal carries no source location, and
  // its name tells support what kind of fault ended the process.
  const char* name;
  const char* what;
};

constexpr FatalSignal kSignals[] = {
    {SIGSEGV, "SIGSEGV", "invalid memory access"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGFPE, "SIGFPE", "arithmetic fault"},
    {SIGABRT, "SIGABRT", "abort"},
};

struct sigaction g_previous[std::size(kSignals)];

// The main log's path, resolved when the hook is installed: a signal
// handler cannot build paths.
std::array<char, 4096> g_log_path{};

// Lets the handler run even when the fault was a stack overflow. Alternate
// stacks are per thread; this one serves the thread that installs the hook
// (the main thread at start-up).
alignas(16) std::array<char, 64 * 1024> g_alt_stack{};

// Used only when the main log holds no handle yet: open(2) the file the way
// log_line would, creating missing folders first.
void append_to_log_path(std::string_view line) noexcept {
  if (g_log_path[0] == '\0') return;
  std::array<char, 4096> folder = g_log_path;
  for (std::size_t i = 1; i < folder.size() && folder[i] != '\0'; ++i) {
    if (folder[i] != '/') continue;
    folder[i] = '\0';
    ::mkdir(folder.data(), 0777);
    folder[i] = '/';
  }
  const int fd = ::open(g_log_path.data(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// Async-signal-safe throughout: no allocation, no locks, only system calls
// and stack buffers.
void on_fatal_signal(int number, siginfo_t* info, void*) {
  const int saved_errno = errno;
  std::size_t index = 0;
  while (index < std::size(kSignals) && kSignals[index].number != number) ++index;
  if (index == std::size(kSignals)) return;
  const FatalSignal& sig = kSignals[index];

  // After a fatal error or an uncaught exception the line is already
  // written; their abort() must not add a second one.
  if (mark_crash_line_written()) {
    CrashLine::Text text;
    text.add(sig.what);
    // Faults the kernel raised carry the faulting address; a signal sent
    // with raise() or kill() does not.
    if (info != nullptr && info->si_code > 0 && number != SIGABRT) {
      text.add(" at ").add_hex(reinterpret_cast<std::uintptr_t>(info->si_addr), 1);
    }
    const CrashLine line(sig.name, text.view());
    if (!write_main_log_unlocked(line.view())) append_to_log_path(line.view());
  }

  // Hand the signal to whoever had it before (by default: end the process
  // with a core dump). It is blocked while this handler runs, so the raise
  // takes effect as soon as the handler returns; a hardware fault would
  // also simply repeat.
  ::sigaction(number, &g_previous[index], nullptr);
  ::raise(number);
  errno = saved_errno;
}

}  // namespace

void install_platform_crash_handlers() {
  const std::string path = main_log_path().string();
  if (path.size() < g_log_path.size()) std::memcpy(g_log_path.data(), path.c_str(), path.size() + 1);

  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t ours{};
    ours.ss_sp = g_alt_stack.data();
    ours.ss_size = g_alt_stack.size();
    ::sigaltstack(&ours, nullptr);
  }

  for (std::size_t i = 0; i < std::size(kSignals); ++i) {
    struct sigaction action {};
    action.sa_sigaction = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigaction(kSignals[i].number, &action, &g_previous[i]);
  }
}

// abort() raises SIGABRT, which the hook above hands on to the default
// action: the process ends with a core dump and no unwinding.
void end_process_now() noexcept { std::abort(); }

}  // namespace hx::detail
