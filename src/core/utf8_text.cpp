/*
 * Checks UTF-8 and repairs it. The checker walks the text one character at a time, and the repair
 * uses it both to pass good text through and to judge each candidate character.
 */
#include "core/utf8_text.h"

#include <cstdint>

namespace hx {

namespace {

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
    // These bounds apply to the second byte alone; the special leads below narrow them.
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the refusal.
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
    // Must precede the read of text[i + 1], which a cut-off character would put past the end.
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

std::string to_valid_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    // Only a rough length from the lead byte; is_valid_utf8() makes the decision.
    const std::size_t size = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (size > 0 && size <= text.size() - i && is_valid_utf8(text.substr(i, size))) {
      out.append(text.substr(i, size));
      i += size;
    } else {
      out += "\xEF\xBF\xBD";
      // Advances a single byte, so E2 82 followed by "A" gives two U+FFFD and then "A".
      ++i;
    }
  }
  return out;
}

}  // namespace hx
