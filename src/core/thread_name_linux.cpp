/*
 * Hands a thread's name to the kernel and recognises the main thread by its kernel thread id.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "core/thread_name.h"

namespace hx {

void set_platform_thread_name(std::string_view name) {
  // The kernel keeps 15 bytes and a terminator.
  std::array<char, 16> buf{};
  // "hx-capture-video" has 16 characters, so the kernel is given "hx-capture-vide";
  // pthread_setname_np refuses a longer name outright rather than cutting it.
  std::memcpy(buf.data(), name.data(), std::min(name.size(), buf.size() - 1));
  pthread_setname_np(pthread_self(), buf.data());
}

// On Linux the first thread's id equals the process id.
bool is_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

}  // namespace hx
