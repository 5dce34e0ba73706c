#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/host.h"
#include "core/json.h"

namespace hx {

// The prefix a page's channel serialises to, followed by its decimal id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// Decodes a command's arguments. Each getter answers the value or the
// complete bridge failure "invalid args `{key}` for command `{name}`: {why}";
// commands call them in the order their arguments are listed, so the first
// bad key is the one reported.
class Args {
 public:
  using ChannelLookup = std::function<std::shared_ptr<Channel>(std::uint32_t)>;

  Args(std::string_view command, const Json& args, ChannelLookup channels = {});

  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::uint32_t, std::string> u32(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<Json, std::string> object(std::string_view key) const;
  std::expected<std::shared_ptr<Channel>, std::string> channel(std::string_view key) const;

  // Any JSON value; null when absent.
  Json any(std::string_view key) const;

  std::expected<std::optional<bool>, std::string> optional_boolean(std::string_view key) const;
  std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const;
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  std::expected<std::optional<double>, std::string> optional_number(std::string_view key) const;

 private:
  std::string fail(std::string_view key, std::string_view why) const;
  const Json* find(std::string_view key) const;

  std::string command_;
  const Json& args_;
  ChannelLookup channels_;
};

// Describes a JSON value as decoders name it: `string "abc"`, `integer 5`,
// `floating point 1.5`, `boolean true`, `null`, `map`, `sequence`.
std::string describe_json(const Json& value);

}  // namespace hx
