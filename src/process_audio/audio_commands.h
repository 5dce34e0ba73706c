#pragma once

#include "host/dispatcher.h"

namespace hx {

// list_audio_processes and list_excluded_processes: blocking jobs that ask
// the system afresh on every call.
void add_process_audio_commands(CommandTable& table);

}  // namespace hx
