#pragma once

// Texts for the fixed-size UTF-16 fields of a notification-area icon (tip,
// balloon title and text), cut on a character boundary.

#include <cstddef>
#include <string>
#include <string_view>

namespace hx::win32 {

// The longest start of `utf8` made of whole characters whose UTF-16 form
// takes at most `units` code units. A byte that starts no valid sequence
// counts as one character of one unit (it becomes U+FFFD when widened).
std::string fit_utf16(std::string_view utf8, std::size_t units);

}  // namespace hx::win32
