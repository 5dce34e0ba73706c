#pragma once

// A WHATWG URL parser: the same results a browser's `new URL(input, base)`
// gives, so the link policy judges an address exactly as the page's own
// engine will load it.
//
// International domain names are mapped by the system's ICU (UTS #46 with
// the URL Standard's options: non-transitional, bidi and joiner rules, no
// STD3, hyphen or DNS-length rules), as a browser's engine maps them. Where
// the system has no ICU (Windows before 10 1903) a domain that needs the
// mapping fails to parse rather than being guessed at.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

struct UrlHost {
  enum class Kind { kDomain, kIpv4, kIpv6, kOpaque, kEmpty };
  Kind kind = Kind::kEmpty;
  // As serialised in the address: lower-case ASCII domain, dotted IPv4,
  // bracketed and compressed IPv6, percent-encoded opaque host, or "".
  std::string text;
};

struct Url {
  std::string scheme;  // lower-case, without the ':'
  std::string username;
  std::string password;
  std::optional<UrlHost> host;
  std::optional<std::uint16_t> port;  // never the scheme's default port
  // Hierarchical path segments, or one opaque path ("mailto:x" -> "x").
  std::vector<std::string> path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool has_credentials() const { return !username.empty() || !password.empty(); }

  // The serialised address and its parts, as the `URL` getters name them.
  std::string href() const;
  std::string protocol() const;  // "https:"
  std::string hostname() const;  // "" without a host
  std::string host_port() const;  // the `host` getter: hostname plus ":port"
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?query"
  std::string hash() const;    // "" or "#fragment"
};

// Parses `input` as an absolute address, or relative to `base` when one is
// given. The error names the rule that failed (for logs and tests; the page
// never sees it).
std::expected<Url, std::string> parse_url(std::string_view input, const Url* base = nullptr);

// The default port of a special scheme, or nothing.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace hx
