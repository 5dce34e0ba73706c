/*
 * Decodes named values from a command's JSON arguments into C++ types, or into a finished error
 * text the caller can answer with. Getters look a key up through find; the optional ones treat an
 * absent key and an explicit null alike and then check the type. Most required getters wrap their
 * optional counterpart in require, which turns an empty result into the missing-key error, while
 * object and channel make that check themselves. The arguments are held by reference, so the JSON
 * must outlive the Args object.
 */
#include "host/args.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace hx {

// The command name is copied but args is only referenced, so a temporary must not be passed for
// it. With no lookup given, channel() refuses every id.
Args::Args(std::string_view command, const Json& args, ChannelLookup channels)
    : command_(command), args_(args), channels_(std::move(channels)) {}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    // dump() keeps the JSON quotes and escapes, so abc reads as string "abc".
    case Json::value_t::string: return fmt::format("string {}", value.dump());
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.dump());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::object: return "map";
    case Json::value_t::array: return "sequence";
    // Binary and discarded values end up here.
    default: return "value";
  }
}

std::string Args::fail(std::string_view key, std::string_view why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

const Json* Args::find(std::string_view key) const {
  // Arguments that are an array or a scalar read as having no keys, so a required getter reports a
  // missing key instead of a type error.
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(key);
  // The pointer leads into the caller's JSON, so nothing is copied until a getter takes the value
  // out.
  return it == args_.end() ? nullptr : &*it;
}

Json Args::any(std::string_view key) const {
  const Json* v = find(key);
  return v == nullptr ? Json(nullptr) : *v;
}

namespace {
// Callers pass this through fail, so the command and key appear twice: "invalid args `id` for
// command `open`: command open missing required key id".
std::string missing(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
std::string wrong_type(const Json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_json(v), expected);
}
}  // namespace

std::expected<std::optional<bool>, std::string> Args::optional_boolean(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) return std::unexpected(fail(key, wrong_type(*v, "a boolean")));
  return v->get<bool>();
}

std::expected<std::optional<std::string>, std::string> Args::optional_string(
    std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(fail(key, wrong_type(*v, "a string")));
  return v->get<std::string>();
}

std::expected<std::optional<std::uint32_t>, std::string> Args::optional_u32(
    std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (v->is_number_unsigned() || v->is_number_integer()) {
    // In nlohmann::json is_number_integer also holds for unsigned values. One too large for int64
    // can turn negative here and is refused early, with the same message as the check below
    // because the text is made from the original value.
    if (v->is_number_integer() && v->get<std::int64_t>() < 0) {
      return std::unexpected(
          fail(key, fmt::format("invalid value: {}, expected u32", describe_json(*v))));
    }
    const auto n = v->get<std::uint64_t>();
    // 4294967295 passes and 4294967296 is refused; without this check the cast below would wrap it
    // to 0.
    if (n > 0xFFFFFFFFull) {
      return std::unexpected(
          fail(key, fmt::format("invalid value: {}, expected u32", describe_json(*v))));
    }
    return static_cast<std::uint32_t>(n);
  }
  if (v->is_number_float()) {
    // A whole number sent as 5.0 is still a whole number.
    const double d = v->get<double>();
    // The range is tested before the cast because converting an out-of-range double is undefined.
    // 5.0 gives 5, while 5.5 fails the trunc test and -1.0 the lower bound.
    if (std::trunc(d) == d && d >= 0 && d <= 4294967295.0) return static_cast<std::uint32_t>(d);
    return std::unexpected(
        fail(key, fmt::format("invalid value: {}, expected u32", describe_json(*v))));
  }
  return std::unexpected(fail(key, wrong_type(*v, "u32")));
}

std::expected<std::optional<double>, std::string> Args::optional_number(
    std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  // Integers count as numbers too, so 5 is accepted and returned as 5.0.
  if (!v->is_number()) return std::unexpected(fail(key, wrong_type(*v, "f64")));
  return v->get<double>();
}

// Turns an optional result into a required one. The caller builds missing_error up front, even
// when the key turns out to be present.
template <typename T>
static std::expected<T, std::string> require(std::expected<std::optional<T>, std::string> r,
                                             const std::string& missing_error) {
  // This error already names the key and command, so it is passed on without another fail().
  if (!r) return std::unexpected(r.error());
  if (!r->has_value()) return std::unexpected(missing_error);
  return std::move(**r);
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  return require(optional_boolean(key), fail(key, missing(command_, key)));
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
  return require(optional_string(key), fail(key, missing(command_, key)));
}

std::expected<std::uint32_t, std::string> Args::u32(std::string_view key) const {
  return require(optional_u32(key), fail(key, missing(command_, key)));
}

std::expected<double, std::string> Args::number(std::string_view key) const {
  return require(optional_number(key), fail(key, missing(command_, key)));
}

std::expected<Json, std::string> Args::object(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::unexpected(fail(key, missing(command_, key)));
  if (!v->is_object()) return std::unexpected(fail(key, wrong_type(*v, "a map")));
  return *v;
}

// Resolves text such as "__CHANNEL__:7" to the channel with id 7. Apart from a missing key, every
// failure gives the same message, so an unknown id reads like malformed text.
std::expected<std::shared_ptr<Channel>, std::string> Args::channel(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::unexpected(fail(key, missing(command_, key)));
  const auto invalid = [&] {
    return fail(key, fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format",
                                 v->is_string() ? v->get<std::string>() : v->dump(), kChannelPrefix));
  };
  if (!v->is_string()) return std::unexpected(invalid());
  const auto& text = v->get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return std::unexpected(invalid());
  // A view into the JSON's own string, which stays valid because text is a reference and not a
  // copy.
  const std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // from_chars stops at the first non-digit, so "7x" is caught by the end test, and 4294967296 by
  // ec as out of range.
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    return std::unexpected(invalid());
  }
  std::shared_ptr<Channel> channel = channels_ ? channels_(id) : nullptr;
  if (!channel) return std::unexpected(invalid());
  return channel;
}

}  // namespace hx
