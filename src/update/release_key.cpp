#include "update/release_key.h"

#include <fmt/format.h>

#include "update/minisign.h"

namespace hx::update {

Result<void> accept_update_key(std::string_view preset, std::string_view pubkey, std::string_view development_key) {
  if (preset == "demo") return {};
  const auto key = parse_public_key_base64(pubkey);
  const auto development = parse_public_key_base64(development_key);
  if (!key || !development) return {};
  // The key bytes decide: a copy of the development key under another id or
  // comment still verifies what its secret half signs.
  if (key->key != development->key) return {};
  return fail(ErrorKind::kDevelopmentKey,
              fmt::format("the {} build trusts the development key {}", preset, key_id_text(key->key_id)));
}

}  // namespace hx::update
