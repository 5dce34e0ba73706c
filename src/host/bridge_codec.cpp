/*
 * Turns what follows the page token into a typed PageMessage and turns command results back into
 * reply text. parse_page_message bounds the nesting before it parses, then branches on the leading
 * kind letter, and each branch checks array size and element types before reading them. Malformed
 * input comes back as an error string, and no state is kept between calls.
 */
#include "host/bridge_codec.h"

#include <fmt/format.h>

namespace hx::gtk {

bool same_token(std::string_view presented, std::string_view expected) {
  if (expected.empty() || presented.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    diff = static_cast<unsigned char>(diff | (presented[i] ^ expected[i]));
  }
  return diff == 0;
}

bool nesting_within(std::string_view json, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : json) {
    if (in_string) {
      // The character after a backslash is swallowed, so \" stays inside the string, while in \\"
      // the second backslash is swallowed and the quote closes it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // A stray closer at depth 0 is ignored; decrementing there would wrap the unsigned counter
      // and undercount what follows.
      --depth;
    }
  }
  return true;
}

namespace {

std::expected<std::uint32_t, std::string> channel_id(const Json& value) {
  // The type test comes first, so negative numbers and strings never reach get; 4294967296 is
  // refused rather than narrowed to 0.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected("bridge channel without a valid id");
  }
  return value.get<std::uint32_t>();
}

}  // namespace

std::expected<PageMessage, std::string> parse_page_message(std::string_view body) {
  if (body.empty()) return std::unexpected("malformed bridge message");
  const char kind = body.front();
  if (!nesting_within(body.substr(1), kMaxPageNesting)) return std::unexpected(std::string(kDeepMessage));
  // With exceptions off, bad JSON yields a discarded value; a body of just "i" leaves empty text
  // and fails here too.
  Json doc = Json::parse(body.substr(1), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_array()) return std::unexpected("malformed bridge message");
  PageMessage msg;
  if (kind == 'i') {
    if (doc.size() != 2 || !doc[0].is_string()) return std::unexpected("bridge call without a command");
    msg.kind = PageMessageKind::kInvoke;
    msg.command = doc[0].get<std::string>();
    // Null arguments leave args as its default empty object.
    if (!doc[1].is_null()) msg.args = std::move(doc[1]);
    return msg;
  }
  if (kind == 'c' || kind == 'a') {
    const std::size_t expected = kind == 'c' ? 1 : 2;
    if (doc.size() != expected) return std::unexpected("malformed bridge message");
    auto id = channel_id(doc[0]);
    if (!id) return std::unexpected(id.error());
    msg.kind = kind == 'c' ? PageMessageKind::kChannel : PageMessageKind::kAck;
    msg.channel = *id;
    if (msg.kind == PageMessageKind::kAck) {
      if (!doc[1].is_number_unsigned()) return std::unexpected("bridge acknowledgement without a count");
      msg.consumed = doc[1].get<std::uint64_t>();
    }
    return msg;
  }
  return std::unexpected("unknown bridge message kind");
}

std::string dump_for_page(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply(const CommandResult& result) {
  // The error text goes out as it is, not quoted as JSON.
  if (result) return "r" + dump_for_page(*result);
  return "e" + result.error();
}

std::string acl_refusal(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

std::string channel_closed_text(std::uint32_t id) { return fmt::format("channel {} was closed by the page", id); }

}  // namespace hx::gtk
