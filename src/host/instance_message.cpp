/*
 * Packs a second launch's arguments, folder and startup id into a length-prefixed JSON message and
 * unpacks it again. A reader first decodes the 4-byte prefix, then reads that many bytes and
 * passes them to the body decoder.
 */
#include "host/instance_message.h"

#include "core/json.h"

namespace hx::gtk {

std::string encode_instance_message(const InstanceMessage& message) {
  Json body = Json::object();
  body["args"] = message.args;
  body["cwd"] = message.cwd;
  body["startup_id"] = message.startup_id;
  // Arguments and paths may hold bytes that are not UTF-8; the replace handler substitutes them,
  // where the default handler would throw.
  const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  const auto n = static_cast<std::uint32_t>(text.size());
  std::string out;
  out.reserve(4 + text.size());
  // Low byte first: a length of 300 is written as 2c 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((n >> shift) & 0xffu));
  out += text;
  return out;
}

std::expected<std::uint32_t, std::string> decode_instance_length(std::string_view prefix) {
  if (prefix.size() != 4) return std::unexpected("short hand-over header");
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    // Without the cast through unsigned char, a byte of 0x80 or more could sign-extend and set the
    // higher bits.
    n |= static_cast<std::uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
  }
  if (n > kMaxInstanceMessage) return std::unexpected("hand-over message too large");
  return n;
}

std::expected<InstanceMessage, std::string> decode_instance_body(std::string_view body) {
  Json doc = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return std::unexpected("malformed hand-over message");
  InstanceMessage m;
  // Missing fields, or ones of the wrong type, stay empty, but a single non-string argument
  // rejects the whole message.
  if (auto it = doc.find("args"); it != doc.end() && it->is_array()) {
    for (const auto& a : *it) {
      if (!a.is_string()) return std::unexpected("malformed hand-over arguments");
      m.args.push_back(a.get<std::string>());
    }
  }
  if (auto it = doc.find("cwd"); it != doc.end() && it->is_string()) m.cwd = it->get<std::string>();
  if (auto it = doc.find("startup_id"); it != doc.end() && it->is_string()) {
    m.startup_id = it->get<std::string>();
  }
  return m;
}

std::vector<std::string> split_nul_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto end = text.find('\0');
    // Empty pieces are kept, while a final NUL adds none: "a\0\0b\0" gives "a", "" and "b".
    out.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace hx::gtk
