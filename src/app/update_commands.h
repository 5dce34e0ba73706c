#pragma once

#include "host/app_builder.h"
#include "host/dispatcher.h"

namespace hx {

// The update commands on the platforms whose update transport is built; the
// others add nothing yet.
void add_update_commands(CommandTable& table);

// Registers `UpdateState` (no update known, nothing downloading) where the
// update commands exist; answers whether it did.
bool manage_update_state(AppBuilder& builder);

}  // namespace hx
