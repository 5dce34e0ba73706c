#pragma once

// Whether this build may trust its update key. The development key's secret
// half is published with the tests, so a release build that trusts it would
// install whatever anyone answering on an update endpoint signs with it.

#include <string_view>

#include "update/update_error.h"

namespace hx::update {

// Fails with kDevelopmentKey when `pubkey` is the same Ed25519 key as
// `development_key` (whatever its comment line says) and `preset` is not
// "demo". A key that does not parse is left to the updater's own check.
Result<void> accept_update_key(std::string_view preset, std::string_view pubkey, std::string_view development_key);

}  // namespace hx::update
