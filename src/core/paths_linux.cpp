/*
 * Reads and sets environment variables and works out standard folders on Linux. Both application
 * folders come from config_home, so they share one base and differ only in the identifier joined
 * to it and in how a missing base is reported. Variables are read on every call, so a change made
 * through set_env_var shows at the next lookup.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/paths.h"

namespace hx {

std::optional<std::string> env_utf8(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

std::optional<std::string> path_utf8(const std::filesystem::path& path) { return path.string(); }

namespace {
std::optional<std::filesystem::path> config_home() {
  // A relative XDG_CONFIG_HOME is passed over in favour of HOME, which only has to be non-empty.
  if (auto xdg = env_utf8("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    return std::filesystem::path(*xdg);
  }
  if (auto home = env_utf8("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".config";
  }
  return std::nullopt;
}
}  // namespace

std::expected<std::filesystem::path, std::string> roaming_app_data_dir(std::string_view identifier) {
  auto base = config_home();
  if (!base) return std::unexpected("neither XDG_CONFIG_HOME nor HOME is set");
  return *base / identifier;
}

std::optional<std::filesystem::path> legacy_app_data_dir(std::string_view legacy_identifier) {
  auto base = config_home();
  if (!base) return std::nullopt;
  return *base / legacy_identifier;
}

std::filesystem::path current_executable() {
  // The error_code overload keeps a failed read from throwing; the caller gets an empty path
  // instead.
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

}  // namespace hx

namespace hx {

std::expected<void, std::string> set_env_var(const std::string& name,
                                             const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) return std::unexpected(std::generic_category().message(errno));
  return {};
}

}  // namespace hx
