/*
 * Produces the text of an XDG autostart entry and decides from such text whether the entry is on.
 * For writing, every argument is quoted, the joined line has its percent signs doubled, and the
 * result is escaped as a string value before it enters the template. For reading, the text is
 * scanned line by line for an "off" key. The functions work on text alone and keep no state.
 */
#include "settings/desktop_entry.h"

#include <fmt/format.h>

namespace hx {

namespace {

// Any of these forces the quotes, but only four of them also need a backslash inside the quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string quote_exec_argument(std::string_view arg, bool always) {
  // An empty argument must be quoted, or it would disappear between two spaces.
  if (!always && !arg.empty() && arg.find_first_of(kReserved) == std::string_view::npos) {
    return std::string(arg);
  }
  std::string out = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The two backslash layers add up: the argument a\b is quoted as "a\\b" and stored as "a\\\\b", so
// a reader undoing both gets one backslash back.
std::string desktop_exec_value(std::string_view executable, const std::vector<std::string>& args) {
  std::string line = quote_exec_argument(executable, true);
  for (const auto& arg : args) {
    line.push_back(' ');
    line += quote_exec_argument(arg, false);
  }
  std::string unfielded;
  for (const char c : line) {
    unfielded.push_back(c);
    if (c == '%') unfielded.push_back('%');
  }
  return escape_desktop_string(unfielded);
}

std::string escape_desktop_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Only a space in first position would be lost when a reader trims the value; later ones
        // stay plain.
        out += i == 0 ? "\\s" : " ";
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string autostart_desktop_entry(std::string_view product_name, std::string_view executable,
                                    const std::vector<std::string>& args) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={}\n"
      "X-GNOME-Autostart-enabled=true\n"
      "Terminal=false\n",
      escape_desktop_string(product_name), desktop_exec_value(executable, args));
}

bool desktop_entry_enabled(std::string_view content) {
  bool in_main_group = false;
  while (!content.empty()) {
    const auto newline = content.find('\n');
    const std::string_view line = trim_blanks(content.substr(0, newline));
    // The line is consumed before it is examined, so every continue below still advances. A last
    // line without a line feed empties the content.
    content = newline == std::string_view::npos ? std::string_view() : content.substr(newline + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Any other group header switches this off again, so equal keys in other groups are ignored.
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_blanks(line.substr(0, eq));
    const std::string_view value = trim_blanks(line.substr(eq + 1));
    // The comparison is exact and case-sensitive. The first "off" key decides; no later line can
    // turn the entry on again.
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

}  // namespace hx
