/*
 * Checks text for well-formed UTF-8 and trims Unicode white space from both ends. The trimming
 * decodes without any checks of its own, so it relies on text that is_valid_utf8 would accept.
 */
#include "settings/utf8_text.h"

#include <cstdint>

namespace hx {

namespace {

// Decodes the code point at `text[i]` of valid UTF-8 and its length.
struct Decoded {
  char32_t cp;
  std::size_t size;
};

// Precondition: `i` is the first byte of a complete sequence. The lead byte alone picks the
// length, and up to three bytes after it are read unchecked. For C2 A0 the result is (0x02 << 6) |
// 0x20 = 0xA0, size 2.
Decoded decode_at(std::string_view text, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(text[i + k]); };
  const std::uint8_t lead = b(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xE0) return {static_cast<char32_t>(((lead & 0x1Fu) << 6) | (b(1) & 0x3Fu)), 2};
  if (lead < 0xF0) {
    return {static_cast<char32_t>(((lead & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu)), 3};
  }
  return {static_cast<char32_t>(((lead & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) |
                                ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu)),
          4};
}

// The code points with the Unicode White_Space property.
bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0u) == 0x80u; }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t size = 0;
    // These bounds apply to the second byte only; later bytes may be any continuation. E0 80 80
    // fails here because 0x80 is below the 0xA0 that lead E0 demands.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) lo = 0xA0;  // overlong
      if (lead == 0xED) hi = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) lo = 0x90;  // overlong
      if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must precede the reads below: E2 80 at the end of the text leaves 2 bytes where 3 are
    // needed.
    if (n - i < size) return false;
    const auto second = static_cast<std::uint8_t>(text[i + 1]);
    if (second < lo || second > hi) return false;
    for (std::size_t k = 2; k < size; ++k) {
      if (!is_continuation(static_cast<std::uint8_t>(text[i + k]))) return false;
    }
    i += size;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode_at(text, begin);
    if (!is_unicode_space(d.cp)) break;
    begin += d.size;
  }
  std::size_t end = text.size();
  // If the text is all white space, begin has already reached the end, so this loop is skipped and
  // the result is empty.
  while (end > begin) {
    // Steps back over continuation bytes to the lead. For "a" followed by E3 80 80, start goes
    // from 3 to 1, U+3000 is decoded and end becomes 1.
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<std::uint8_t>(text[start]))) --start;
    if (!is_unicode_space(decode_at(text, start).cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace hx
