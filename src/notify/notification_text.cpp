/*
 * Prepares text for notifications and their log lines. Cleaning and quoting both repair the input
 * to valid UTF-8 first, because the decoder they share reads continuation bytes without checking
 * them. Identifiers skip the decoder and are checked byte by byte.
 */
#include "notify/notification_text.h"

#include <fmt/format.h>

#include "core/unicode_space.h"
#include "core/utf8_text.h"

namespace hx {

namespace {

// Decodes well-formed UTF-8 (the caller made it so) one scalar at a time.
class CodePoints {
 public:
  explicit CodePoints(std::string_view text) : text_(text) {}

  // The next scalar and its bytes; false at the end.
  bool next(char32_t& c, std::string_view& bytes) {
    if (at_ >= text_.size()) return false;
    const auto lead = static_cast<unsigned char>(text_[at_]);
    // The lead byte alone gives the length: 0xD0 is below 0xE0, so two bytes, and 0xD0 0x96
    // becomes (0x10 << 6) | 0x16 = 0x416.
    const std::size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    c = size == 1 ? lead : size == 2 ? (lead & 0x1Fu) : size == 3 ? (lead & 0x0Fu) : (lead & 0x07u);
    for (std::size_t k = 1; k < size; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text_[at_ + k]) & 0x3Fu);
    }
    bytes = text_.substr(at_, size);
    at_ += size;
    return true;
  }

 private:
  // Only a view: the string must outlive this object and the bytes it hands out.
  std::string_view text_;
  std::size_t at_ = 0;
};

// Characters a notification server would render as nothing or use to
// reorder the text: they become blanks before white space is collapsed.
bool becomes_blank(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string clean_notification_text(std::string_view utf8, std::size_t limit) {
  const std::string valid = to_valid_utf8(utf8);
  std::string out;
  out.reserve(valid.size());
  bool pending_blank = false;
  CodePoints points(valid);
  char32_t c = 0;
  std::string_view bytes;
  // Counts characters read, not written: with a limit of 3, two spaces and "abc" give "a".
  for (std::size_t taken = 0; taken < limit && points.next(c, bytes); ++taken) {
    if (becomes_blank(c) || is_unicode_white_space(c)) {
      // The blank is only noted here and written before the next visible character, so leading and
      // trailing ones never reach the result.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out.append(bytes);
  }
  return out;
}

std::optional<std::string> accept_identifier(std::optional<std::string_view> candidate) {
  if (!candidate) return std::nullopt;
  const std::string_view trimmed = trim_unicode_white_space(*candidate);
  if (trimmed.empty() || trimmed.size() > 20) return std::nullopt;
  for (const char ch : trimmed) {
    if (ch < '0' || ch > '9') return std::nullopt;
  }
  // The digits stay text, so leading zeros survive: "007" is returned as "007".
  return std::string(trimmed);
}

std::string quoted_for_log(std::string_view utf8) {
  const std::string valid = to_valid_utf8(utf8);
  std::string out = "\"";
  CodePoints points(valid);
  char32_t c = 0;
  std::string_view bytes;
  while (points.next(c, bytes)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(bytes);
        }
    }
  }
  out += '"';
  return out;
}

std::string optional_for_log(const std::optional<std::string>& value) {
  // Unquoted, so an absent value differs from the text "None", which gives Some("None").
  if (!value) return "None";
  return "Some(" + quoted_for_log(*value) + ")";
}

}  // namespace hx
