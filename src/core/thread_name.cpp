#include "core/thread_name.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace hx {

namespace {
// Kept in a fixed buffer so the crash hook can read it from a signal handler
// without allocating.
thread_local std::array<char, 64> t_name{};
}  // namespace

void set_platform_thread_name(std::string_view name);

void set_current_thread_name(std::string_view name) {
  const std::size_t n = std::min(name.size(), t_name.size() - 1);
  std::memcpy(t_name.data(), name.data(), n);
  t_name[n] = '\0';
  set_platform_thread_name(name);
}

std::optional<std::string> current_thread_name() {
  if (t_name[0] == '\0') return std::nullopt;
  return std::string(t_name.data());
}

const char* current_thread_name_raw() { return t_name.data(); }

}  // namespace hx
