#include "core/access.h"

#include <algorithm>

#include "core/command_names.h"

namespace hx {

std::string_view page_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_end = url.find_first_of("/?#\\", scheme_end + 3);
  const auto origin = url.substr(0, authority_end);
  const auto authority = origin.substr(scheme_end + 3);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
  const bool lower = std::none_of(origin.begin(), origin.end(),
                                  [](char ch) { return ch >= 'A' && ch <= 'Z'; });
  return lower ? origin : std::string_view{};
}

bool is_page_trusted(const AccessRules& rules, std::string_view window_label,
                     std::string_view page_url) {
  if (std::ranges::find(rules.windows, window_label) == rules.windows.end()) return false;
  const auto origin = page_origin(page_url);
  if (origin.empty()) return false;
  if (origin == rules.local_origin) return true;
  return std::ranges::find(rules.remote_origins, origin) != rules.remote_origins.end();
}

namespace {
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}
}  // namespace

bool is_known_command(std::string_view command) {
  // A host or facility command the page was not granted is refused whether
  // or not this host has it, so the page cannot probe which ones exist.
  return contains(kAllowedAppCommands, command) || contains(kUngrantedAppCommands, command) ||
         command.find(':') != std::string_view::npos;
}

bool is_command_granted(const AccessRules& rules, std::string_view command) {
  return std::ranges::find(rules.app_commands, command) != rules.app_commands.end() ||
         contains(kHostDefaultCommands, command);
}

}  // namespace hx
