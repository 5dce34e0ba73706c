#pragma once

#include "host/app_builder.h"
#include "host/dispatcher.h"

namespace hx {

// The update commands: check, download, cancel and restart into the installer.
void add_update_commands(CommandTable& table);

// Registers `UpdateState` (no update known, nothing downloading); answers
// whether it did, which every platform with an update transport does.
bool manage_update_state(AppBuilder& builder);

}  // namespace hx
