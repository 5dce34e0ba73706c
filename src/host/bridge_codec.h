#pragma once

// The wire format between the injected page script and the native bridge.
// Kept free of GTK so it can be tested on its own.
//
// Page -> native: one string per message, the page token first and outside
// any JSON value, so the token is checked before anything is parsed and no
// page-defined toJSON ever sees it:
//   <token> "i" [<command>, <arguments>]   a call
//   <token> "c" [<channel id>]             a new channel
//   <token> "a" [<channel id>, <bytes>]    stream bytes read so far
// Native -> page reply: "r" + the JSON result, or "e" + the failure text, so
// the page resolves or rejects with exactly the string the command produced.
// The reply to a new channel on the stream transport is the one-time ticket
// for its stream request.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/json.h"

namespace hx::gtk {

// The page token: 24 random bytes in lower-case hexadecimal.
inline constexpr std::size_t kPageTokenChars = 48;

// The longest message the native side reads, in UTF-16 code units as the
// page measures a string (each is at least one UTF-8 byte). It carries the
// largest argument a command takes, a 2 MiB journal for save_telemetry_log,
// even with every character escaped to two in JSON, and refuses anything
// that would hold the main thread for long just to be read.
inline constexpr std::size_t kMaxPageMessageChars = 4 * 1024 * 1024;

// Refusals of a message before it is read: no token, or too long.
inline constexpr std::string_view kRefusedMessage = "bridge message refused";
inline constexpr std::string_view kOversizedMessage = "bridge message too large";

// The deepest nesting of arrays and objects a message may hold, its own
// envelope included. The parser itself keeps its stack on the heap, but
// copying, dumping and walking a document recurse once per level, and the
// main thread's stack (1 MiB on Windows) ends long before the length limit
// does; the page's own records never go near a dozen levels.
inline constexpr std::size_t kMaxPageNesting = 256;
inline constexpr std::string_view kDeepMessage = "bridge message nested too deeply";

enum class PageMessageKind { kInvoke, kChannel, kAck };

struct PageMessage {
  PageMessageKind kind = PageMessageKind::kInvoke;
  std::string command;         // kInvoke
  Json args = Json::object();  // kInvoke
  std::uint32_t channel = 0;   // kChannel, kAck
  std::uint64_t consumed = 0;  // kAck: stream bytes the page has read in all
};

// Whether `presented` is `expected` (non-empty), compared in a time that
// does not depend on where they differ.
bool same_token(std::string_view presented, std::string_view expected);

// Whether the JSON text `json` nests arrays and objects at most `limit`
// deep. Brackets inside strings do not count; the text is not otherwise
// checked, so this can run before anything is parsed, in one pass.
bool nesting_within(std::string_view json, std::size_t limit);

// Decodes what follows the token (the kind letter and its JSON); the error
// names what is wrong with it.
std::expected<PageMessage, std::string> parse_page_message(std::string_view body);

// The reply text for a command's answer.
std::string encode_reply(const CommandResult& result);

// JSON text as the page will read it back: invalid UTF-8 inside strings is
// replaced rather than thrown on.
std::string dump_for_page(const Json& value);

// The host's refusal of a call that did not pass the access check.
std::string acl_refusal(std::string_view command);

// The sender's error once the page no longer reads a channel.
std::string channel_closed_text(std::uint32_t id);

}  // namespace hx::gtk
