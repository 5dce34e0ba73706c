// The host parser: domains, IPv4 in every notation a browser accepts
// (hex, octal, fewer than four parts), IPv6 with its compressed
// serialisation, and the opaque hosts of non-special schemes.

#include <array>
#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <vector>

#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

// Turns the host text of a URL into a UrlHost whose text is already in serialised form. parse_host
// picks the route: a leading '[' goes through parse_ipv6 and serialize_ipv6, an opaque host is
// checked and percent-encoded, and the rest is decoded, mapped by domain_to_ascii and checked for
// forbidden bytes. Only then does ends_in_a_number choose between a domain and parse_ipv4, so
// digits and dots that decoding or mapping produced count too.
bool is_forbidden_host_byte(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_byte(unsigned char c) {
  // '%' is forbidden here because parse_host has already decoded the domain: one that is left came
  // from a malformed or doubly encoded sequence.
  return is_forbidden_host_byte(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The parts are views into the text behind `s`, which must outlive them. There is one part more
// than there are dots, so the result is never empty and callers can use back() directly; "a."
// gives "a" and "".
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// A number of one IPv4 part: decimal, "0x" hex or leading-zero octal. Large
// values saturate; anything above 2^32 fails the parse anyway.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    // A bare "0x" leaves no digits and so counts as 0.
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  // Capping after each digit keeps the next multiplication within 64 bits however long the part
  // is, and the cap still lies above the largest limit parse_ipv4 applies, 2^32.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (radix == 16 && is_ascii_hex(c)) {
      digit = static_cast<unsigned>(hex_value(c));
    } else if (radix == 10 && is_ascii_digit(c)) {
      digit = static_cast<unsigned>(c - '0');
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = static_cast<unsigned>(c - '0');
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > kCap) value = kCap;
  }
  return value;
}

// Whether the domain's last label is a number, which makes the whole host
// an IPv4 address (or a failure) rather than a name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  // One trailing dot is ignored, so "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return ipv4_number(last).has_value();
}

std::expected<std::uint32_t, std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::unexpected("IPv4 address with more than four parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::unexpected("IPv4 part is not a number");
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::unexpected("IPv4 part out of range");
  }
  // The last part fills all the bytes the earlier ones leave: its limit is 2^8 with four parts and
  // 2^24 with two. "127.1" thus becomes (127 << 24) + 1, which is 127.0.0.1.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= last_limit) return std::unexpected("IPv4 address out of range");
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

using Ipv6 = std::array<std::uint16_t, 8>;

// Reads the input of an IPv6 address one character at a time; -1 past
// its end.
class Ipv6Reader {
 public:
  explicit Ipv6Reader(std::string_view input) : input_(input) {}
  int peek(std::size_t ahead = 0) const {
    return pos_ + ahead < input_.size() ? static_cast<unsigned char>(input_[pos_ + ahead]) : -1;
  }
  bool done() const { return pos_ >= input_.size(); }
  bool at_hex() const { return !done() && is_ascii_hex(input_[pos_]); }
  bool at_digit() const { return !done() && is_ascii_digit(input_[pos_]); }
  void skip(std::size_t n = 1) { pos_ += n; }
  // Unchecked: a caller may only go back over characters it has skipped, or pos_ wraps around.
  void back(std::size_t n) { pos_ -= n; }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

std::unexpected<std::string> ipv6_error(const char* why) { return std::unexpected(std::string(why)); }

// The dotted IPv4 tail of an IPv6 address ("::ffff:1.2.3.4"), written into
// the two pieces from `piece` on. Strict, unlike a host's IPv4: four
// decimal parts, no leading zeros.
std::expected<void, std::string> parse_embedded_ipv4(Ipv6Reader& in, Ipv6& address, std::size_t piece) {
  // The tail fills two pieces, so 6 is the last index it can start at.
  if (piece > 6) return ipv6_error("IPv6 embedded IPv4 too late");
  int numbers_seen = 0;
  while (!in.done()) {
    if (numbers_seen > 0) {
      if (in.peek() != '.' || numbers_seen == 4) return ipv6_error("IPv6 embedded IPv4 malformed");
      in.skip();
    }
    if (!in.at_digit()) return ipv6_error("IPv6 embedded IPv4 part is not a number");
    std::optional<unsigned> part;
    while (in.at_digit()) {
      const auto digit = static_cast<unsigned>(in.peek() - '0');
      // A value of 0 that meets another digit means a leading zero. The empty optional does not
      // equal 0, so a single "0" passes.
      if (part == 0u) return ipv6_error("IPv6 embedded IPv4 part with a leading zero");
      part = part.value_or(0) * 10 + digit;
      if (*part > 255) return ipv6_error("IPv6 embedded IPv4 part out of range");
      in.skip();
    }
    address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *part);
    ++numbers_seen;
    if (numbers_seen == 2 || numbers_seen == 4) ++piece;
  }
  if (numbers_seen != 4) return ipv6_error("IPv6 embedded IPv4 too short");
  return {};
}

// Moves the pieces written after "::" to the end of the address; the zeros
// they leave behind are what "::" stands for.
void expand_compression(Ipv6& address, std::size_t compress, std::size_t pieces_written) {
  // For "1::2:3" the pieces read are 1, 0, 2, 3 with `compress` at 2 and four written. Two swaps,
  // last piece first, move 3 to index 7 and 2 to index 6.
  std::size_t swaps = pieces_written - compress;
  std::size_t piece = 7;
  while (piece != 0 && swaps > 0) {
    std::swap(address[piece], address[compress + swaps - 1]);
    --piece;
    --swaps;
  }
}

std::expected<Ipv6, std::string> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  Ipv6Reader in(input);

  if (in.peek() == ':') {
    if (in.peek(1) != ':') return ipv6_error("IPv6 address starts with a single colon");
    in.skip(2);
    // "::" takes up one piece, left at zero, and `compress` is the index just after it.
    compress = ++piece;
  }
  while (!in.done()) {
    if (piece == 8) return ipv6_error("IPv6 address with too many pieces");
    // The colon that ends a piece is consumed further down, so one found here is the second of a
    // "::".
    if (in.peek() == ':') {
      if (compress) return ipv6_error("IPv6 address with two compressions");
      in.skip();
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && in.at_hex()) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(in.peek())));
      in.skip();
      ++length;
    }
    if (in.peek() == '.') {
      // The hex digits just read were the first IPv4 part: read it again.
      if (length == 0) return ipv6_error("IPv6 embedded IPv4 without digits");
      in.back(length);
      if (auto r = parse_embedded_ipv4(in, address, piece); !r) return std::unexpected(r.error());
      // parse_embedded_ipv4 took `piece` by value and read to the end of the input, so its two
      // pieces are counted here.
      piece += 2;
      break;
    }
    if (in.peek() == ':') {
      in.skip();
      // Rejects "1:" but not "1::", whose second colon is still unread here and is taken as a
      // compression in the next round.
      if (in.done()) return ipv6_error("IPv6 address ends in a colon");
    } else if (!in.done()) {
      return ipv6_error("IPv6 address with an invalid character");
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    expand_compression(address, *compress, piece);
  } else if (piece != 8) {
    return ipv6_error("IPv6 address too short");
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces becomes "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // The piece before has already written its own colon, so one more completes the "::"; only
      // at the start are both needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    out += fmt::format("{:x}", address[i]);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

}  // namespace

std::expected<UrlHost, std::string> parse_host(std::string_view input, bool opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::unexpected("unclosed IPv6 address");
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::unexpected(address.error());
    return UrlHost{UrlHost::Kind::kIpv6, serialize_ipv6(*address)};
  }
  if (opaque) {
    for (char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        return std::unexpected("forbidden character in host");
      }
    }
    std::string text;
    // '%' is neither forbidden in an opaque host nor in this set, so existing "%XX" sequences pass
    // through unchanged.
    append_percent_encoded(text, input, EncodeSet::kC0Control);
    return UrlHost{text.empty() ? UrlHost::Kind::kEmpty : UrlHost::Kind::kOpaque, std::move(text)};
  }
  // Decoding comes first so that an escaped character is treated as itself: "ex%61mple.com"
  // becomes "example.com".
  auto ascii = domain_to_ascii(to_scalar_values(percent_decode(input)));
  if (!ascii) return std::unexpected(ascii.error());
  // This check has to follow the decoding and mapping: "a%2Fb" shows its '/' only now.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::unexpected("forbidden character in domain");
    }
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::unexpected(ipv4.error());
    const auto v = *ipv4;
    return UrlHost{UrlHost::Kind::kIpv4,
                   fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF)};
  }
  return UrlHost{UrlHost::Kind::kDomain, std::move(*ascii)};
}

}  // namespace hx::url_detail
