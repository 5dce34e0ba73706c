#include "host/web_message.h"

#include <charconv>

#include "host/bridge_codec.h"

namespace hx::gtk {

std::optional<NumberedMessage> split_numbered_message(std::string_view posted) {
  const auto colon = posted.find(':');
  // A call number has at most 16 digits: the page counts from 1 and never
  // gets near 2^53.
  if (colon == std::string_view::npos || colon == 0 || colon > 16) return std::nullopt;
  std::uint64_t call = 0;
  const auto [end, ec] = std::from_chars(posted.data(), posted.data() + colon, call);
  if (ec != std::errc{} || end != posted.data() + colon) return std::nullopt;
  const std::string_view rest = posted.substr(colon + 1);
  if (rest.size() <= kDocumentIdChars || rest[kDocumentIdChars] != ':') return std::nullopt;
  const std::string_view document = rest.substr(0, kDocumentIdChars);
  for (char c : document) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  return NumberedMessage{call, document, rest.substr(kDocumentIdChars + 1)};
}

namespace {

// The head every host message starts with: its kind and the document's id
// (checked to be hexadecimal when it came in, so it needs no escaping).
std::string head(char kind, std::string_view document) {
  std::string out = "[\"";
  out += kind;
  out += "\",\"";
  out += document;
  out += "\",";
  return out;
}

}  // namespace

std::string reply_web_message(std::string_view document, std::uint64_t call, std::string_view reply) {
  return head('r', document) + std::to_string(call) + "," + dump_for_page(Json(std::string(reply))) + "]";
}

std::string event_web_message(std::string_view document, std::string_view event, const Json& payload) {
  return head('e', document) + dump_for_page(Json(std::string(event))) + "," + dump_for_page(payload) + "]";
}

std::string json_data_web_message(std::string_view document, std::uint32_t channel, const Json& message) {
  return head('d', document) + std::to_string(channel) + ",0," + dump_for_page(message) + "]";
}

std::string bytes_data_web_message(std::string_view document, std::uint32_t channel, std::string_view base64) {
  std::string out = head('d', document) + std::to_string(channel) + ",1,\"";
  out += base64;
  out += "\"]";
  return out;
}

}  // namespace hx::gtk
