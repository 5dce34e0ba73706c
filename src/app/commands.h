#pragma once

#include "host/dispatcher.h"

namespace hx {

// The whole command table: the shell's commands of every subsystem built so
// far, and the host's own default set.
CommandTable make_command_table();

}  // namespace hx
