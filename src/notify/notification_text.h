#pragma once

// The rules for what goes into a notification and into its log lines.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hx {

inline constexpr std::size_t kTitleLimit = 96;
inline constexpr std::size_t kBodyLimit = 320;

// At most `limit` characters (Unicode scalar values) from the start, with
// controls, zero-width and direction marks turned into blanks, then every
// run of white space made one blank and the ends trimmed. The cut comes
// first, so the result may be shorter than the limit.
std::string clean_notification_text(std::string_view utf8, std::size_t limit);

// A server or channel identifier: 1 to 20 ASCII digits once white space is
// trimmed; anything else is absent.
std::optional<std::string> accept_identifier(std::optional<std::string_view> candidate);

// Text in double quotes, with quotes, backslashes and controls escaped by a
// backslash: how the notifications log writes texts.
std::string quoted_for_log(std::string_view utf8);

// Some("…") or None.
std::string optional_for_log(const std::optional<std::string>& value);

}  // namespace hx
