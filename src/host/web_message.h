#pragma once

// The bridge's envelope where the page and the host exchange web messages
// (WebView2): the page posts strings and cannot wait for a reply, so each
// call carries a number the reply names; the host posts JSON.
//
// Page -> host: "<call number>:" followed by the bridge message of
// bridge_codec.h (the page token first).
// Host -> page, one JSON array each:
//   ["r", <call number>, "<reply text of bridge_codec.h>"]
//   ["e", "<event>", <payload>]
//   ["d", <channel id>, 0, <JSON message>]
//   ["d", <channel id>, 1, "<Base64 of the bytes>"]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx::gtk {

struct NumberedMessage {
  std::uint64_t call = 0;
  std::string_view text;  // the bridge message, token first
};

// Splits a posted string; nothing when it has no call number.
std::optional<NumberedMessage> split_numbered_message(std::string_view posted);

std::string reply_web_message(std::uint64_t call, std::string_view reply);
std::string event_web_message(std::string_view event, const Json& payload);
std::string json_data_web_message(std::uint32_t channel, const Json& message);
std::string bytes_data_web_message(std::uint32_t channel, std::string_view base64);

}  // namespace hx::gtk
