#pragma once

#include "host/dispatcher.h"

namespace hx {

// list_audio_processes and list_excluded_processes: blocking jobs that ask
// the system afresh on every call; start_process_capture,
// start_system_capture and stop_process_capture: the one audio capture;
// diagnose_system_capture: the capture self-test, a blocking job.
void add_process_audio_commands(CommandTable& table);
// The two list commands alone, for a platform whose capture back end is not
// built yet.
void add_process_list_commands(CommandTable& table);

}  // namespace hx
