/*
 * Trims white space from both ends of a UTF-8 view by decoding one character at a time, forwards
 * from the front and then backwards from the back. Both directions go through decode_at, and
 * trimming stops at the first character that does not decode or is not white space. The result is
 * a view into the caller's bytes, so it is valid only as long as they are.
 */
#include "core/unicode_space.h"

#include <cstdint>
#include <optional>

namespace hx {

namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

unsigned byte_at(std::string_view s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// The character that starts at `pos`, when the bytes there form one.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  const unsigned lead = byte_at(s, pos);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t len;
  char32_t code;
  if ((lead & 0xE0) == 0xC0) {
    len = 2;
    code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4;
    code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the text does not decode, which also keeps the loop below
  // within bounds.
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    const unsigned b = byte_at(s, pos + i);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: E3 80 80 goes from 3 to 0xC0 to 0x3000, the
    // ideographic space.
    code = (code << 6) | (b & 0x3F);
  }
  return Decoded{code, len};
}

// The character that ends just before `end`: its start is the last byte
// that is not a continuation byte, at most four bytes back.
std::optional<Decoded> decode_before(std::string_view s, std::size_t end) {
  std::size_t start = end;
  while (start > 0 && end - start < 4) {
    --start;
    if ((byte_at(s, start) & 0xC0) != 0x80) break;
  }
  auto d = decode_at(s, start);
  // The character must end exactly at `end`. For "a" followed by a stray 0x80 the start found is
  // 'a', whose length of 1 stops one byte short, so nothing is returned.
  if (!d || start + d->length != end) return std::nullopt;
  return d;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode_white_space(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    auto d = decode_at(utf8, begin);
    if (!d || !is_unicode_white_space(d->code)) break;
    begin += d->length;
  }
  std::size_t end = utf8.size();
  // Stopping at `begin` keeps the two passes from crossing; text that is all white space ends as
  // an empty view.
  while (end > begin) {
    auto d = decode_before(utf8, end);
    if (!d || !is_unicode_white_space(d->code)) break;
    end -= d->length;
  }
  return utf8.substr(begin, end - begin);
}

}  // namespace hx
