#include "app/update_commands.h"

#include "shell/captures.h"
#include "update/update_commands.h"
#include "update/update_state.h"

namespace hx {

// restart_app stops the captures the way quitting does: sound first, then the share.
void add_update_commands(CommandTable& table) { update::add_update_commands(table, stop_all_captures); }

bool manage_update_state(AppBuilder& builder) {
  builder.manage("UpdateState", std::make_shared<update::UpdateState>());
  return true;
}

}  // namespace hx
