#include "app/update_commands.h"

namespace hx {

// The Windows update transport (WinHTTP) comes with the Win32 host.
void add_update_commands(CommandTable&) {}

bool manage_update_state(AppBuilder&) { return false; }

}  // namespace hx
