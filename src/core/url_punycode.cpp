// Punycode (RFC 3492) for the labels of international domain names.

#include <cstdint>

#include "core/url_detail.h"

namespace hx::url_detail {

namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTmin = 1;
constexpr std::uint32_t kTmax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
// Overflow checks divide the room left below this limit instead of multiplying first, so the
// product they guard is not computed until it is known to fit.
constexpr std::uint32_t kMaxInt = 0x7FFFFFFF;

// Computes the bias for the next number from the size of the one just coded. Encoder and decoder
// must call it with the same values, or their digit thresholds drift apart. The first delta is
// damped far more strongly than later ones.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// Clamps k - bias to kTmin..kTmax, comparing before the unsigned subtraction so it cannot wrap.
// With bias 72, k = 36 and 72 give 1, and k = 108 gives 26.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

char encode_digit(std::uint32_t d) {
  return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// -1 for a character that is no Punycode digit.
int decode_digit(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= '0' && c <= '9') return c - '0' + 26;
  return -1;
}

}  // namespace

// Writes the ASCII characters first, then one variable-length number for each other character, in
// rising code point order. "bücher" becomes "bcher-kva".
std::expected<std::string, std::string> punycode_encode(std::u32string_view label) {
  std::string out;
  for (char32_t c : label) {
    if (c < 0x80) out.push_back(static_cast<char>(c));
  }
  const auto basic = static_cast<std::uint32_t>(out.size());
  std::uint32_t handled = basic;
  // The delimiter follows even when nothing else does, so "abc" becomes "abc-"; a label without
  // ASCII gets none.
  if (basic > 0) out.push_back('-');

  std::uint32_t n = kInitialN;
  std::uint32_t delta = 0;
  std::uint32_t bias = kInitialBias;
  while (handled < label.size()) {
    // Finds the smallest code point not yet handled, as everything below n is already written.
    std::uint32_t m = kMaxInt;
    for (char32_t c : label) {
      if (c >= n && c < m) m = c;
    }
    if ((m - n) > (kMaxInt - delta) / (handled + 1)) return std::unexpected("punycode overflow");
    // Each code point skipped counts once for every insertion position, of which there are handled
    // + 1. For "bücher" that is (252 - 128) * 6 = 744, and the "b" before the "ü" makes it 745.
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : label) {
      if (c < n && ++delta == 0) return std::unexpected("punycode overflow");
      if (c != n) continue;
      // Writes delta with the least significant digit first; a digit below its threshold ends the
      // number. 745 gives 10, 21, 0, or "kva".
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return out;
}

std::expected<std::u32string, std::string> punycode_decode(std::string_view label) {
  std::u32string out;
  // Everything before the last '-' is literal ASCII (possibly nothing, when
  // the label starts with the delimiter).
  if (const auto dash = label.rfind('-'); dash != std::string_view::npos) {
    for (char c : label.substr(0, dash)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::unexpected("punycode: non-ASCII");
      out.push_back(static_cast<unsigned char>(c));
    }
    label.remove_prefix(dash + 1);
  }
  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  std::size_t pos = 0;
  while (pos < label.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= label.size()) return std::unexpected("punycode: truncated");
      const int digit = decode_digit(label[pos++]);
      if (digit < 0) return std::unexpected("punycode: bad digit");
      const auto d = static_cast<std::uint32_t>(digit);
      if (d > (kMaxInt - i) / w) return std::unexpected("punycode overflow");
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMaxInt / (kBase - t)) return std::unexpected("punycode overflow");
      w *= kBase - t;
    }
    // The number read holds both code point and position: for "bcher-kva", 745 / 6 adds 124 to n,
    // giving U+00FC, and 745 % 6 inserts it at index 1.
    const auto points = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMaxInt - n) return std::unexpected("punycode overflow");
    n += i / points;
    i %= points;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) {
      return std::unexpected("punycode: bad code point");
    }
    out.insert(out.begin() + i, static_cast<char32_t>(n));
    // Steps past the inserted character, so the next number counts from the position after it.
    ++i;
  }
  return out;
}

}  // namespace hx::url_detail
