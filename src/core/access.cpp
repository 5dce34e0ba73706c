#include "core/access.h"

#include <algorithm>

#include "core/command_names.h"
#include "core/trusted_pages.h"
#include "core/url.h"

namespace hx {

bool is_page_trusted(const Config& config, std::string_view window_label,
                     std::string_view page_url) {
  const auto& windows = config.access.windows;
  if (std::ranges::find(windows, window_label) == windows.end()) return false;
  auto url = parse_url(page_url);
  return url && is_command_page(config, *url);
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
