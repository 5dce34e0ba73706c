#pragma once

#include <string_view>

#include "core/config.h"

namespace hx {

// Whether the page at `page_url` in window `window_label` may use the bridge
// at all: a granted window and a page that may call commands
// (is_command_page in core/trusted_pages.h).
bool is_page_trusted(const Config& config, std::string_view window_label,
                     std::string_view page_url);

// Whether `command` is one the host knows of: the shell's own, or any name in
// the "<host or facility>:<command>" form, which only the host's default set
// may use. Other names pass the grant check and are answered
// "Command {} not found" by the dispatcher.
bool is_known_command(std::string_view command);

// Whether a trusted page may call `command`.
bool is_command_granted(const AccessRules& rules, std::string_view command);

}  // namespace hx
