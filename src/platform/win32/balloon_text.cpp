#include "platform/win32/balloon_text.h"

namespace hx::win32 {

namespace {

// The length of the UTF-8 sequence starting at `i` and its UTF-16 length;
// an invalid one is a single byte of one unit.
struct Sequence {
  std::size_t bytes;
  std::size_t units;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t bytes = 1;
  if (lead >= 0xF0 && lead <= 0xF4) {
    bytes = 4;
  } else if (lead >= 0xE0) {
    bytes = lead <= 0xEF ? 3 : 1;
  } else if (lead >= 0xC2) {
    bytes = 2;
  }
  if (i + bytes > text.size()) return {1, 1};
  for (std::size_t k = 1; k < bytes; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return {1, 1};
  }
  return {bytes, bytes == 4 ? 2u : 1u};
}

}  // namespace

std::string fit_utf16(std::string_view utf8, std::size_t units) {
  std::size_t used = 0;
  std::size_t end = 0;
  while (end < utf8.size()) {
    const Sequence s = sequence_at(utf8, end);
    if (used + s.units > units) break;
    used += s.units;
    end += s.bytes;
  }
  return std::string(utf8.substr(0, end));
}

}  // namespace hx::win32
