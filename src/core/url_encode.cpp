// Percent-encoding and UTF-8 handling for the URL parser.

#include <array>

#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

using Table = std::array<bool, 128>;

// Escapes and unescapes URL bytes and turns arbitrary text into well-formed UTF-8 or code points.
// The encode sets become compile-time lookup tables, and both append_percent_encoded overloads
// consult them through needs_encoding. The two UTF-8 loops share one pattern: utf8_sequence_length
// accepts a sequence, or returns 0 and ill_formed_length says how many bytes a single U+FFFD
// replaces. Both helpers read the first byte unchecked, so they need non-empty text.
constexpr Table make_table(EncodeSet set) {
  Table t{};
  for (int i = 0; i < 0x20; ++i) t[static_cast<std::size_t>(i)] = true;
  auto add = [&t](std::string_view chars) {
    for (char c : chars) t[static_cast<unsigned char>(c)] = true;
  };
  switch (set) {
    case EncodeSet::kC0Control:
      break;
    case EncodeSet::kFragment:
      add(" \"<>`");
      break;
    case EncodeSet::kQuery:
      add(" \"#<>");
      break;
    case EncodeSet::kSpecialQuery:
      add(" \"#<>'");
      break;
    case EncodeSet::kPath:
      add(" \"#<>?`{}");
      break;
    case EncodeSet::kUserinfo:
      add(" \"#<>?`{}/:;=@[\\]^|");
      break;
  }
  return t;
}

// Indexed by the numeric value of EncodeSet, so the entries must stay in the enum's order.
constexpr std::array<Table, 6> kTables = {
    make_table(EncodeSet::kC0Control), make_table(EncodeSet::kFragment),
    make_table(EncodeSet::kQuery),     make_table(EncodeSet::kSpecialQuery),
    make_table(EncodeSet::kPath),      make_table(EncodeSet::kUserinfo),
};

constexpr char kHexUpper[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  auto cont = [&s](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    if (i >= s.size()) return false;
    const auto b = static_cast<unsigned char>(s[i]);
    return b >= lo && b <= hi;
  };
  if (b0 < 0x80) return 1;
  if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The second byte's range narrows for two leads: after 0xE0 anything below 0xA0 would be
    // overlong, and after 0xED anything above 0x9F would be a surrogate.
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // Likewise 0xF0 needs at least 0x90 to avoid an overlong form, and 0xF4 stops at 0x8F so that
    // nothing exceeds U+10FFFF.
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// How many bytes an ill-formed sequence at the start of `s` spans: the lead
// byte plus the continuation bytes that could still have belonged to it
// (the "maximal subpart" rule every browser's decoder follows).
std::size_t ill_formed_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t expected = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    expected = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    expected = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    expected = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t n = 1;
  while (n < expected && n < s.size()) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b < lo || b > hi) break;
    // Only the second byte has a narrowed range. For E2 82 41 the loop takes 82, stops at 41 and
    // returns 2, so the 'A' survives after one U+FFFD.
    lo = 0x80;
    hi = 0xBF;
    ++n;
  }
  return n;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

bool needs_encoding(unsigned char byte, EncodeSet set) {
  // The comparison must come first: the tables hold 128 entries, so a byte from 0x80 up would
  // index past their end. It also covers 0x7F, which no table marks.
  return byte >= 0x7F || kTables[static_cast<std::size_t>(set)][byte];
}

void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  if (!needs_encoding(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  out.push_back(kHexUpper[byte >> 4]);
  out.push_back(kHexUpper[byte & 0xF]);
}

void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  for (char c : bytes) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
        is_ascii_hex(text[i + 2])) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      // With the loop's own step this passes the whole sequence, and decoded bytes are not scanned
      // again: "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string to_scalar_values(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const auto n = utf8_sequence_length(text); n != 0) {
      out.append(text.substr(0, n));
      text.remove_prefix(n);
    } else {
      out.append(kReplacement);
      text.remove_prefix(ill_formed_length(text));
    }
  }
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto n = utf8_sequence_length(text);
    if (n == 0) {
      out.push_back(U'\uFFFD');
      text.remove_prefix(ill_formed_length(text));
      continue;
    }
    const auto b0 = static_cast<unsigned char>(text[0]);
    char32_t cp = 0;
    if (n == 1) {
      cp = b0;
    } else {
      // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
      // E2 82 AC starts as 0x2, becomes 0x82 and then 0x20AC.
      cp = b0 & (0xFF >> (n + 1));
      for (std::size_t i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    out.push_back(cp);
    text.remove_prefix(n);
  }
  return out;
}

}  // namespace hx::url_detail
