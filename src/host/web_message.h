#pragma once

// The bridge's envelope where the page and the host exchange web messages
// (WebView2): the page posts strings and cannot wait for a reply, so each
// call carries a number the reply names; the host posts JSON.
//
// Page -> host: "<call number>:<document id>:" followed by the bridge
// message of bridge_codec.h (the page token first). The document id is 16
// lower-case hexadecimal digits the document chose for itself; the host
// names it in everything it posts for that document, and the page drops
// what names another (numbers and channel ids restart in every document).
// Host -> page, one JSON array each:
//   ["r", "<document id>", <call number>, "<reply text of bridge_codec.h>"]
//   ["e", "<document id>", "<event>", <payload>]
//   ["d", "<document id>", <channel id>, 0, <JSON message>]
//   ["d", "<document id>", <channel id>, 1, "<Base64 of the bytes>"]

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx::gtk {

inline constexpr std::size_t kDocumentIdChars = 16;

struct NumberedMessage {
  std::uint64_t call = 0;
  std::string_view document;  // the page's id of the document that posted it
  std::string_view text;      // the bridge message, token first
};

// Splits a posted string; nothing when it has no call number or no
// well-formed document id.
std::optional<NumberedMessage> split_numbered_message(std::string_view posted);

std::string reply_web_message(std::string_view document, std::uint64_t call, std::string_view reply);
std::string event_web_message(std::string_view document, std::string_view event, const Json& payload);
std::string json_data_web_message(std::string_view document, std::uint32_t channel, const Json& message);
std::string bytes_data_web_message(std::string_view document, std::uint32_t channel, std::string_view base64);

}  // namespace hx::gtk
