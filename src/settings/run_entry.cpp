/*
 * Builds the Run command text and interprets the StartupApproved bytes.
 */
#include "settings/run_entry.h"

#include <algorithm>

namespace hx {

std::string run_value_text(std::string_view executable, const std::vector<std::string>& args) {
  std::string text = "\"";
  text += executable;
  text += "\" ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text += args[i];
  }
  return text;
}

bool startup_approved_allows(std::span<const std::uint8_t> value) {
  if (value.size() < 8) return true;
  // For a 12-byte value these are bytes 4 to 11, so the leading 0x02 of the enabled marker plays
  // no part.
  const auto tail = value.last(8);
  return std::all_of(tail.begin(), tail.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace hx
