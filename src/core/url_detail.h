#pragma once

// Pieces the URL parser shares between its files; not for other callers.

#include <cstdint>
#include <expected>
#include <span>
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

// The host parser. `opaque` for non-special schemes.
std::expected<UrlHost, std::string> parse_host(std::string_view input, bool opaque);

// UTS #46 ToASCII with the options a URL host uses (no STD3 rules, no
// hyphen checks, non-transitional, no DNS length check).
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

// The constants of ICU's C API for UTS #46 (unicode/uidna.h). They are part
// of ICU's stable binary interface; the Windows build loads icu.dll at run
// time without ICU's headers, so they are spelled out here once.
namespace icu_idna {
inline constexpr std::uint32_t kCheckBidi = 0x4;
inline constexpr std::uint32_t kCheckContextJ = 0x8;
inline constexpr std::uint32_t kNontransitionalToAscii = 0x10;
inline constexpr std::uint32_t kNontransitionalToUnicode = 0x20;
// The processing a URL host asks for.
inline constexpr std::uint32_t kUrlOptions =
    kCheckBidi | kCheckContextJ | kNontransitionalToAscii | kNontransitionalToUnicode;

inline constexpr std::uint32_t kErrorEmptyLabel = 0x1;
inline constexpr std::uint32_t kErrorLabelTooLong = 0x2;
inline constexpr std::uint32_t kErrorDomainNameTooLong = 0x4;
inline constexpr std::uint32_t kErrorLeadingHyphen = 0x8;
inline constexpr std::uint32_t kErrorTrailingHyphen = 0x10;
inline constexpr std::uint32_t kErrorHyphen34 = 0x20;
// A URL host checks neither hyphens nor DNS lengths: these errors are not
// failures there.
inline constexpr std::uint32_t kIgnoredErrors = kErrorEmptyLabel | kErrorLabelTooLong |
                                                kErrorDomainNameTooLong | kErrorLeadingHyphen |
                                                kErrorTrailingHyphen | kErrorHyphen34;
}  // namespace icu_idna

// One call of ICU's uidna_nameToASCII_UTF8 under icu_idna::kUrlOptions,
// writing into `dest`: the length of the whole result (when it exceeds
// dest.size(), `overflow` is set and `dest` holds nothing usable) and ICU's
// error bits. Fails only when ICU itself is missing or cannot run, never for
// a bad name: that is in `errors`.
struct IcuMapping {
  std::size_t length = 0;
  std::uint32_t errors = 0;
  bool overflow = false;
};
std::expected<IcuMapping, std::string> icu_name_to_ascii(std::string_view domain, std::span<char> dest);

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
