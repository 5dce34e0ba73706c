// Domain to ASCII for URL hosts (UTS #46 processing as browsers apply it),
// for the scripts links realistically carry: ASCII, Latin-1, Latin
// Extended-A, Greek, Cyrillic, the CJK ideographs, kana, Hangul syllables
// and the full-width ASCII forms. Within that repertoire every character is
// valid or has a one-to-one mapping, none combines, none is right-to-left
// and none is a joiner, so mapping, normalisation, the bidi rule and the
// joiner rule reduce to the table below. Any other non-ASCII character
// fails the parse.

#include <algorithm>

#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

constexpr char32_t kUnsupported = 0x110000;
constexpr char32_t kIgnored = 0x110001;  // mapped to nothing

// Invisible characters the mapping removes: the soft hyphen, the combining
// grapheme joiner, Mongolian variation selectors, the zero-width space, the
// word joiner, the invisible plus, variation selectors and the byte-order
// mark.
bool is_ignored(char32_t cp) {
  return cp == 0xAD || cp == 0x34F || (cp >= 0x180B && cp <= 0x180D) || cp == 0x180F || cp == 0x200B ||
         cp == 0x2060 || cp == 0x2064 || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF;
}

// Basic Greek: capitals map to their small letters (final sigma stays).
char32_t map_greek(char32_t cp) {
  switch (cp) {
    case 0x386: return 0x3AC;
    case 0x387:
    case 0x38B:
    case 0x38D:
    case 0x3A2:
      return kUnsupported;  // a punctuation mark and unassigned points
    case 0x38C: return 0x3CC;
    case 0x38E: return 0x3CD;
    case 0x38F: return 0x3CE;
    default: break;
  }
  if (cp >= 0x388 && cp <= 0x38A) return cp + 0x25;
  if (cp >= 0x391 && cp <= 0x3AB) return cp + 0x20;
  return cp;  // U+0390 and U+03AC..U+03CE are small letters
}

// Cyrillic: capital/small pairs.
char32_t map_cyrillic(char32_t cp) {
  if (cp <= 0x40F) return cp + 0x50;
  if (cp <= 0x42F) return cp + 0x20;
  if (cp <= 0x45F) return cp;
  // The combining marks and signs of U+0482..U+0489, and the palochka,
  // which browsers refuse.
  if ((cp >= 0x482 && cp <= 0x489) || cp == 0x4C0) return kUnsupported;
  if (cp >= 0x4C1 && cp <= 0x4CE) return cp % 2 == 1 ? cp + 1 : cp;
  if (cp == 0x4CF) return cp;
  return cp % 2 == 0 ? cp + 1 : cp;
}

// Scripts without case whose letters here are all valid as they are.
bool is_caseless_letter(char32_t cp) {
  return (cp >= 0x3041 && cp <= 0x3096) || cp == 0x309D || cp == 0x309E ||  // hiragana
         (cp >= 0x30A1 && cp <= 0x30FA) || (cp >= 0x30FC && cp <= 0x30FE) ||  // katakana
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) ||  // CJK ideographs
         (cp >= 0xAC00 && cp <= 0xD7A3);                                       // Hangul syllables
}

// The UTS #46 mapping of one character: itself when valid, its (single)
// replacement when mapped, kUnsupported outside the repertoire above.
char32_t map_code_point(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 0x20 : cp;
  if (is_ignored(cp)) return kIgnored;
  if (cp >= 0xC0 && cp <= 0xFF) {
    if (cp == 0xD7 || cp == 0xF7) return kUnsupported;  // the two signs of the block
    return cp <= 0xDE ? cp + 0x20 : cp;
  }
  if (cp >= 0x100 && cp <= 0x17F) {
    switch (cp) {
      case 0x130:  // dotted capital I maps to two characters
      case 0x132:
      case 0x133:  // ligature ij
      case 0x13F:
      case 0x140:  // l with middle dot
      case 0x149:  // n preceded by apostrophe
      case 0x17F:  // long s
        return kUnsupported;
      case 0x131:
      case 0x138:
        return cp;
      case 0x178:
        return 0xFF;
      default:
        break;
    }
    // Capital/small pairs; the parity of the capital flips after the two
    // unpaired letters U+0138 and U+0149 and again at U+0179.
    bool capital = false;
    if (cp <= 0x137) {
      capital = cp % 2 == 0;
    } else if (cp <= 0x148) {
      capital = cp % 2 == 1;
    } else if (cp <= 0x177) {
      capital = cp % 2 == 0;
    } else {
      capital = cp % 2 == 1;
    }
    return capital ? cp + 1 : cp;
  }
  if (cp >= 0x386 && cp <= 0x3CE) return map_greek(cp);
  if (cp >= 0x400 && cp <= 0x52F) return map_cyrillic(cp);
  if (is_caseless_letter(cp)) return cp;
  if (cp == 0x3002 || cp == 0xFF61) return '.';  // ideographic full stops
  if (cp >= 0xFF01 && cp <= 0xFF5E) return map_code_point(cp - 0xFEE0);
  return kUnsupported;
}

bool is_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool starts_with_ace_prefix(std::u32string_view label) {
  return label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// An "xn--" label stays as written when it decodes to valid characters.
std::expected<std::string, std::string> check_ace_label(std::u32string_view label) {
  std::string ascii;
  for (char32_t c : label) {
    if (c >= 0x80) return std::unexpected("non-ASCII character in an xn-- label");
    ascii.push_back(static_cast<char>(c));
  }
  auto decoded = punycode_decode(std::string_view(ascii).substr(4));
  if (!decoded) return std::unexpected(decoded.error());
  if (decoded->empty()) return std::unexpected("empty xn-- label");
  for (char32_t c : *decoded) {
    const char32_t mapped = map_code_point(c);
    if (mapped == kUnsupported || mapped == kIgnored) {
      return std::unexpected("unsupported international domain name");
    }
    if (mapped != c) return std::unexpected("xn-- label decodes to a mapped character");
  }
  return ascii;
}

std::expected<std::string, std::string> label_to_ascii(std::u32string_view label) {
  if (starts_with_ace_prefix(label)) return check_ace_label(label);
  if (std::ranges::all_of(label, [](char32_t c) { return c < 0x80; })) {
    std::string out;
    for (char32_t c : label) out.push_back(static_cast<char>(c));
    return out;
  }
  auto encoded = punycode_encode(label);
  if (!encoded) return std::unexpected(encoded.error());
  return "xn--" + *encoded;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // The common case: plain ASCII without Punycode labels is only lower-cased.
  if (is_ascii(domain)) {
    std::string lower(domain);
    for (char& c : lower) c = ascii_lower(c);
    bool ace = lower.starts_with("xn--") || lower.find(".xn--") != std::string::npos;
    if (!ace) return lower;
  }
  std::u32string mapped;
  for (char32_t c : decode_utf8(domain)) {
    const char32_t m = map_code_point(c);
    if (m == kUnsupported) return std::unexpected("unsupported international domain name");
    if (m != kIgnored) mapped.push_back(m);
  }
  std::string out;
  std::u32string_view rest = mapped;
  for (;;) {
    const auto dot = rest.find(U'.');
    auto label = label_to_ascii(rest.substr(0, dot));
    if (!label) return std::unexpected(label.error());
    out += *label;
    if (dot == std::u32string_view::npos) break;
    out += '.';
    rest.remove_prefix(dot + 1);
  }
  if (out.empty()) return std::unexpected("empty domain");
  return out;
}

}  // namespace hx::url_detail
