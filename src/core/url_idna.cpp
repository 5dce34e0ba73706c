// Domain to ASCII for URL hosts: UTS #46 processing through the platform's
// ICU, with the options and the leniency of a browser's URL parser.

#include <algorithm>

#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

bool has_ace_label(std::string_view lower) {
  return lower.starts_with("xn--") || lower.find(".xn--") != std::string_view::npos;
}

}  // namespace

std::expected<std::string, std::string> domain_to_ascii(std::string_view domain) {
  // ASCII without Punycode labels comes out of UTS #46 only lower-cased;
  // nearly every host takes this path, without a call into ICU.
  if (std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string lower(domain);
    for (char& c : lower) c = ascii_lower(c);
    if (!has_ace_label(lower)) return lower;
  }
  // Punycode rarely more than doubles a name; a longer result is asked for
  // again at the length ICU reports.
  std::string ascii(domain.size() * 2 + 16, '\0');
  auto mapping = icu_name_to_ascii(domain, ascii);
  if (mapping && mapping->overflow) {
    ascii.resize(mapping->length);
    mapping = icu_name_to_ascii(domain, ascii);
  }
  if (!mapping) return std::unexpected(mapping.error());
  if (mapping->overflow) return std::unexpected("domain too long");
  if ((mapping->errors & ~icu_idna::kIgnoredErrors) != 0) {
    return std::unexpected("invalid international domain name");
  }
  ascii.resize(mapping->length);
  if (ascii.empty()) return std::unexpected("empty domain");
  return ascii;
}

}  // namespace hx::url_detail
