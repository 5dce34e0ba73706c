#pragma once

#include <string_view>

namespace hx {

// Whether `c` has the Unicode White_Space property (ASCII blanks and
// controls, NEL, no-break spaces, the typographic spaces, line and paragraph
// separators, the ideographic space).
bool is_unicode_white_space(char32_t c);

// `utf8` without leading and trailing Unicode white space. Bytes that are
// not valid UTF-8 count as text, never as space.
std::string_view trim_unicode_white_space(std::string_view utf8);

}  // namespace hx
