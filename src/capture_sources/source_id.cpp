/*
 * Converts source identifiers to and from text. parse_source_id trims the text, picks the kind by
 * its prefix and leaves the number to parse_decimal; the builders write the same forms back. The
 * prefixes must stay alike on both sides, or listed sources would no longer parse.
 */
#include "capture_sources/source_id.h"

#include <charconv>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

#include "core/unicode_space.h"

namespace hx {

namespace {

// Accepts one optional sign and then digits up to the end: "+7" gives 7, while "", "12a" and "+-5"
// give none.
template <typename T>
std::optional<T> parse_decimal(std::string_view digits, bool allow_minus) {
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || (allow_minus && digits.front() == '-'))) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  // Parsed as the unsigned magnitude so that the most negative value fits.
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if constexpr (std::is_signed_v<T>) {
    constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<T>::max());
    if (negative) {
      if (magnitude > kMaxPositive + 1) return std::nullopt;
      // The negative range reaches one further: 9223372036854775808 is accepted after a minus. The
      // unsigned subtraction wraps, so 5 becomes 2^64 - 5 and the cast gives -5, with no signed
      // overflow on the way.
      return static_cast<T>(0 - magnitude);
    }
    if (magnitude > kMaxPositive) return std::nullopt;
    return static_cast<T>(magnitude);
  } else {
    if (magnitude > std::numeric_limits<T>::max()) return std::nullopt;
    return static_cast<T>(magnitude);
  }
}

}  // namespace

std::optional<SourceId> parse_source_id(std::string_view text) {
  const std::string_view id = trim_unicode_white_space(text);
  if (id.starts_with("window:")) {
    // Both "window:" and "screen:" are 7 characters long.
    auto handle = parse_decimal<std::int64_t>(id.substr(7), true);
    if (!handle || *handle == 0) return std::nullopt;
    return WindowSource{*handle};
  }
  if (id.starts_with("screen:")) {
    auto index = parse_decimal<std::uint32_t>(id.substr(7), false);
    if (!index) return std::nullopt;
    return ScreenSource{*index};
  }
  if (id == "portal:monitor") return PortalSource{kPortalMonitors};
  if (id == "portal:window") return PortalSource{kPortalWindows};
  return std::nullopt;
}

std::string screen_source_id(std::uint32_t index) { return fmt::format("screen:{}", index); }
std::string window_source_id(std::int64_t handle) { return fmt::format("window:{}", handle); }
std::string portal_source_id(std::uint32_t type) {
  // Any value other than exactly kPortalWindows gives the monitor form, including both bits
  // together (3).
  return type == kPortalWindows ? "portal:window" : "portal:monitor";
}

}  // namespace hx
