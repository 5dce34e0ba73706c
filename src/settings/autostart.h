#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/facilities.h"

namespace hx {

class CommandTable;

// The platform's autostart facility for this program: Windows Run /
// StartupApproved registry values named `product_name`; Linux an XDG
// autostart entry "<identifier>.desktop". `launch_args` are appended to the
// executable path (the shell passes none).
std::unique_ptr<AutostartFacility> make_autostart_facility(const std::string& product_name,
                                                           const std::string& identifier,
                                                           std::vector<std::string> launch_args);

// set_autostart, is_autostart_enabled.
void add_autostart_commands(CommandTable& table);

}  // namespace hx
