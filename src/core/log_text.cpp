/*
 * Turns outside text into something fit for one log line, and cuts UTF-8 text at a character
 * limit. log_text repairs the encoding first, then walks the result: scalar_length finds each
 * character's extent, decode gives its code point, and needs_escape chooses between an escape and
 * a plain copy. bounded_text shares only the length step, so it neither repairs nor escapes.
 */
#include "core/log_text.h"

#include <cstdint>

#include <fmt/format.h>

#include "core/utf8_text.h"

namespace hx {

namespace {

constexpr std::string_view kEllipsis = "…";

// Goes by the lead byte alone; a stray continuation byte counts as one. The clamp keeps a sequence
// cut off at the end from reaching past the text.
std::size_t scalar_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return std::min(length, text.size() - at);
}

char32_t decode(std::string_view scalar) {
  const auto b = [&](std::size_t i) { return static_cast<char32_t>(static_cast<std::uint8_t>(scalar[i])); };
  switch (scalar.size()) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    // E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E.
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// Characters that break a line, or that make a viewer show the line in an
// order other than the one in the file.
bool needs_escape(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F ||
         c == 0x061C;
}

void append_escape(std::string& out, char32_t c) {
  switch (c) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
  }
  if (c < 0x80) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
  } else {
    // Four digits are enough: the highest character needs_escape picks is U+2069.
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  }
}

}  // namespace

std::string log_text(std::string_view outside, std::size_t max_chars) {
  const std::string text = to_valid_utf8(outside);
  std::string out;
  out.reserve(text.size() + kEllipsis.size());
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++chars) {
    // Tested before the next character is read, so input of exactly max_chars characters gets no
    // ellipsis. An escape counts as the one character it replaces.
    if (chars == max_chars) {
      out += kEllipsis;
      break;
    }
    const std::size_t length = scalar_length(text, i);
    const std::string_view scalar(text.data() + i, length);
    if (const char32_t c = decode(scalar); needs_escape(c)) {
      append_escape(out, c);
    } else {
      out += scalar;
    }
    i += length;
  }
  return out;
}

std::string bounded_text(std::string_view utf8, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < utf8.size(); ++chars) {
    if (chars == max_chars) return std::string(utf8.substr(0, i)) + std::string(kEllipsis);
    i += scalar_length(utf8, i);
  }
  return std::string(utf8);
}

}  // namespace hx
