/*
 * Picks the first absolute path among XDG_STATE_HOME, HOME with .local/state added, and TMPDIR,
 * and ends at /tmp, so the result is never relative or empty.
 */
#include "core/paths.h"
#include "core/log_folder.h"

namespace hx::detail {

namespace {
// The XDG base-directory rules ignore relative values.
std::optional<std::filesystem::path> absolute_env(const char* name) {
  auto v = env_utf8(name);
  if (!v || v->empty() || v->front() != '/') return std::nullopt;
  return std::filesystem::path(*v);
}
}  // namespace

std::filesystem::path log_base_folder() {
  if (auto state = absolute_env("XDG_STATE_HOME")) return *state;
  if (auto home = absolute_env("HOME")) return *home / ".local" / "state";
  if (auto tmp = absolute_env("TMPDIR")) return *tmp;
  return "/tmp";
}

}  // namespace hx::detail
