#include "platform/gtk/startup_trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>

namespace hx::gtk {

double boot_ms() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Field 22 of /proc/self/stat: the start in clock ticks since boot, the
// same origin as CLOCK_BOOTTIME (so the kernel's exec and the dynamic
// loader count too), at the tick's resolution.
double process_start_ms() {
  std::ifstream f("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(f)), {});
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  const char* p = stat.c_str() + close + 1;
  for (int field = 2; field < 22 && *p != '\0'; ++p) {
    if (*p == ' ') ++field;
  }
  return std::strtod(p, nullptr) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

struct Trace {
  std::mutex lock;
  std::FILE* file = nullptr;
  double started = 0;
  std::set<std::string, std::less<>> seen;
};

Trace* open_trace() {
  const char* path = std::getenv("HX_STARTUP_TRACE");
  if (path == nullptr || *path == '\0') return nullptr;
  // Lives until the process ends: milestones may come from any thread up
  // to the last moment.
  auto* t = new Trace;
  t->file = std::fopen(path, "a");
  if (t->file == nullptr) return t;
  t->started = process_start_ms();
  std::fprintf(t->file, "%.3f 0.000 process start\n", t->started);
  std::fflush(t->file);
  return t;
}

}  // namespace

void trace_startup(std::string_view milestone) noexcept {
  static Trace* const trace = open_trace();
  if (trace == nullptr || trace->file == nullptr) return;
  const double now = boot_ms();
  try {
    std::lock_guard lock(trace->lock);
    if (!trace->seen.emplace(milestone).second) return;
    std::fprintf(trace->file, "%.3f %.3f %.*s\n", now, now - trace->started, static_cast<int>(milestone.size()),
                 milestone.data());
    std::fflush(trace->file);
  } catch (...) {
    // A benchmark aid never disturbs the shell.
  }
}

}  // namespace hx::gtk
