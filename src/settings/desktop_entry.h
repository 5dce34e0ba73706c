#pragma once

// The XDG autostart entry of the Linux build, as text. Kept apart from the
// file handling so both builds test the format.

#include <string>
#include <string_view>
#include <vector>

namespace hx {

// One argument of an Exec line, quoted by the Desktop Entry rules when it
// holds a reserved character, is empty, or `always` is set: enclosed in
// double quotes with ", `, $ and \ preceded by a backslash.
std::string quote_exec_argument(std::string_view arg, bool always);

// The Exec value as stored in the file: the quoted executable, then the
// arguments; "%" doubled (it starts field codes) and the string-value escapes
// applied on top, in the order the Desktop Entry format prescribes.
std::string desktop_exec_value(std::string_view executable, const std::vector<std::string>& args);

// The string-value escapes: \\, \n, \t, \r, and \s for a leading space.
std::string escape_desktop_string(std::string_view value);

// The whole entry the autostart facility writes.
std::string autostart_desktop_entry(std::string_view product_name, std::string_view executable,
                                    const std::vector<std::string>& args);

// An entry counts as enabled unless its [Desktop Entry] group says
// Hidden=true or X-GNOME-Autostart-enabled=false (a desktop's "off" switch).
bool desktop_entry_enabled(std::string_view content);

}  // namespace hx
