/*
 * Makes a settings file whose whole content follows from one number, and recognises such a file by
 * reading that number and building the file again.
 */
#include "save_kill_version.h"

namespace hx::faults {

namespace {
constexpr std::size_t kPadBytes = 32 * 1024;
}  // namespace

DesktopSettings settings_version(std::uint64_t n) {
  DesktopSettings s;
  s.settings = Json{{"n", n}, {"pad", std::string(kPadBytes, static_cast<char>('a' + n % 26))}};
  s.volumes = Json{{"n", n}};
  s.browser_import_done = true;
  return s;
}

std::optional<std::uint64_t> version_of(std::string_view bytes) {
  auto parsed = parse_settings(bytes);
  if (!parsed) return std::nullopt;
  const auto n = parsed->settings.find("n");
  if (n == parsed->settings.end() || !n->is_number_unsigned()) return std::nullopt;
  const auto version = n->get<std::uint64_t>();
  // Comparing all bytes also catches damage that still parses, such as a changed pad.
  if (serialize_settings(settings_version(version)) != bytes) return std::nullopt;
  return version;
}

}  // namespace hx::faults
