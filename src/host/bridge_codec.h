#pragma once

// The wire format between the injected page script and the native bridge.
// Kept free of GTK so it can be tested on its own.
//
// Page -> native: one JSON text per message,
//   {"t": <page token>, "k": "i", "c": <command>, "a": <arguments>}  a call
//   {"t": <page token>, "k": "c", "id": <channel id>}                 a new channel
//   {"t": <page token>, "k": "a", "id": <channel id>, "n": <bytes>}   bytes read so far
// Native -> page reply: "r" + the JSON result, or "e" + the failure text, so
// the page resolves or rejects with exactly the string the command produced.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx::gtk {

enum class PageMessageKind { kInvoke, kChannel, kAck };

struct PageMessage {
  PageMessageKind kind = PageMessageKind::kInvoke;
  std::string token;
  std::string command;         // kInvoke
  Json args = Json::object();  // kInvoke
  std::uint32_t channel = 0;   // kChannel, kAck
  std::uint64_t consumed = 0;  // kAck: stream bytes the page has read in all
};

// Decodes a message; the error names what is wrong with it.
std::expected<PageMessage, std::string> parse_page_message(std::string_view text);

// The reply text for a command's answer.
std::string encode_reply(const CommandResult& result);

// JSON text as the page will read it back: invalid UTF-8 inside strings is
// replaced rather than thrown on.
std::string dump_for_page(const Json& value);

// The host's refusal of a call that did not pass the access check.
std::string acl_refusal(std::string_view command);

}  // namespace hx::gtk
