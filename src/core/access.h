#pragma once

#include <string_view>

#include "core/config.h"

namespace hx {

// The origin ("scheme://host[:port]") of a page address as the browser
// reports it, or "" when the address has none we recognise. Browsers hand
// over normalised addresses; anything unusual (credentials, odd case)
// yields an origin no rule matches, so the check fails closed.
std::string_view page_origin(std::string_view url);

// Whether the page at `page_url` in window `window_label` may use the bridge
// at all: a granted window and a granted origin.
bool is_page_trusted(const AccessRules& rules, std::string_view window_label,
                     std::string_view page_url);

// Whether `command` is one the host knows of: the shell's own, or any name in
// the "<host or facility>:<command>" form, which only the host's default set
// may use. Other names pass the grant check and are answered
// "Command {} not found" by the dispatcher.
bool is_known_command(std::string_view command);

// Whether a trusted page may call `command`.
bool is_command_granted(const AccessRules& rules, std::string_view command);

}  // namespace hx
