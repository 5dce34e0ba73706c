/*
 * Decodes Base64 text into bytes in groups of four characters, mapping each character to its six
 * bits and refusing the whole text at the first character or fill that breaks the strict form.
 */
#include "update/base64.h"

namespace hx::update {

namespace {

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  // Empty text passes this test and skips the loop, so it decodes to an empty vector rather than
  // to nothing.
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int v[4];
    int fill = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + static_cast<std::size_t>(k)];
      if (c == '=') {
        // Fill only at the very end, in the last one or two places.
        if (!last || k < 2) return std::nullopt;
        ++fill;
        v[k] = 0;
        continue;
      }
      if (fill != 0) return std::nullopt;
      v[k] = sextet(c);
      if (v[k] < 0) return std::nullopt;
    }
    // "TWE=" gives 19, 22, 4 and 0, so n is 0x4D6100 and the bytes 4D 61 come out. "TWF=" gives
    // 0x4D6140, whose low byte is not zero, and is refused.
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Bits that the fill leaves over must be zero (one spelling per value).
    if (fill == 1 && (n & 0xFF) != 0) return std::nullopt;
    if (fill == 2 && (n & 0xFFFF) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (fill < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (fill < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace hx::update
