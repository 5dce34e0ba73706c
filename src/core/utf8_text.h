#pragma once

#include <string_view>

namespace hx {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace hx

#include <string>

namespace hx {

// Full Unicode lower-casing of UTF-8 text, independent of the user's locale
// (ICU's root rules on Linux, the invariant locale on Windows); invalid bytes
// become U+FFFD. For comparisons that ignore case, such as list sorting.
std::string unicode_lower(std::string_view utf8);

// The text with every byte that does not begin a well-formed character
// replaced by U+FFFD: text from outside (window titles, file names) made
// fit for JSON.
std::string to_valid_utf8(std::string_view text);

}  // namespace hx
