#pragma once

// Text from outside the shell as it may go into a log line: window titles,
// class and executable names, sound-server stream names, page strings and
// addresses. A log line is one line of the file, so nothing from outside may
// end it, start another, or reorder what a reader sees.

#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// Enough for any title, address or name a reader needs; more is noise a
// hostile program makes the log carry.
inline constexpr std::size_t kLogTextMaxChars = 1024;
// For a whole message that the shell built around outside text: escaped,
// never cut.
inline constexpr std::size_t kWholeLogText = static_cast<std::size_t>(-1);

// The text with line breaks and other control characters written as
// escapes ("\n", "\r", "\t", "\x1b", "\u0085", "\u2028", "\u202e"), bytes
// that are not UTF-8 as U+FFFD, and past `max_chars` characters of the
// input the first `max_chars` followed by "…". Backslashes stay as they are,
// so paths read as the system writes them, and text escaped once comes out
// of a second pass unchanged.
std::string log_text(std::string_view outside, std::size_t max_chars = kLogTextMaxChars);

// The first `max_chars` characters of UTF-8 text, never splitting one;
// "…" is appended when something was cut.
std::string bounded_text(std::string_view utf8, std::size_t max_chars);

}  // namespace hx
