#pragma once

// Pieces the URL parser shares between its files; not for other callers.

#include <expected>
#include <string>
#include <string_view>

#include "core/url.h"

namespace hx::url_detail {

// The percent-encode sets. Every one holds the C0 controls and every byte
// at or above 0x7F (so non-ASCII text is encoded byte by byte).
enum class EncodeSet {
  kC0Control,     // only those
  kFragment,      // + space " < > `
  kQuery,         // + space " # < >
  kSpecialQuery,  // query + '
  kPath,          // query + ? ` { }
  kUserinfo,      // path + / : ; = @ [ \ ] ^ |
};

bool needs_encoding(unsigned char byte, EncodeSet set);

// Appends `bytes` with every byte of `set` written as "%XX".
void append_percent_encoded(std::string& out, std::string_view bytes, EncodeSet set);
void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set);

// "%XX" sequences turned into their bytes; a '%' without two hex digits
// stays as it is.
std::string percent_decode(std::string_view text);

// Valid UTF-8 with every ill-formed sequence replaced by U+FFFD, as a
// browser sees text that went through a JavaScript string.
std::string to_scalar_values(std::string_view text);

// Decodes UTF-8 that is known to be well-formed, or replaces ill-formed
// sequences with U+FFFD.
std::u32string decode_utf8(std::string_view text);

// The host parser. `opaque` for non-special schemes.
std::expected<UrlHost, std::string> parse_host(std::string_view input, bool opaque);

// UTS #46 ToASCII with the options a URL host uses (no STD3 rules, no
// hyphen checks, non-transitional, no DNS length check).
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

// RFC 3492 Punycode of one label (without the "xn--" prefix).
std::expected<std::string, std::string> punycode_encode(std::u32string_view label);
std::expected<std::u32string, std::string> punycode_decode(std::string_view label);

inline bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_hex(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace hx::url_detail
