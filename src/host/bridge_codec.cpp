#include "host/bridge_codec.h"

#include <fmt/format.h>

namespace hx::gtk {

std::expected<PageMessage, std::string> parse_page_message(std::string_view text) {
  Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("malformed bridge message");
  const auto token = doc.find("t");
  const auto kind = doc.find("k");
  if (token == doc.end() || !token->is_string() || kind == doc.end() || !kind->is_string()) {
    return std::unexpected("malformed bridge message");
  }
  PageMessage msg;
  msg.token = token->get<std::string>();
  const auto& k = kind->get_ref<const std::string&>();
  if (k == "i") {
    const auto command = doc.find("c");
    if (command == doc.end() || !command->is_string()) return std::unexpected("bridge call without a command");
    msg.kind = PageMessageKind::kInvoke;
    msg.command = command->get<std::string>();
    if (const auto args = doc.find("a"); args != doc.end() && !args->is_null()) msg.args = std::move(*args);
    return msg;
  }
  if (k == "c" || k == "a") {
    const auto id = doc.find("id");
    if (id == doc.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > UINT32_MAX) {
      return std::unexpected("bridge channel without a valid id");
    }
    msg.kind = k == "c" ? PageMessageKind::kChannel : PageMessageKind::kAck;
    msg.channel = id->get<std::uint32_t>();
    if (msg.kind == PageMessageKind::kAck) {
      const auto n = doc.find("n");
      if (n == doc.end() || !n->is_number_unsigned()) return std::unexpected("bridge acknowledgement without a count");
      msg.consumed = n->get<std::uint64_t>();
    }
    return msg;
  }
  return std::unexpected("unknown bridge message kind");
}

std::string dump_for_page(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply(const CommandResult& result) {
  if (result) return "r" + dump_for_page(*result);
  return "e" + result.error();
}

std::string acl_refusal(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

}  // namespace hx::gtk
