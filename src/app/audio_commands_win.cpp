/*
 * Adds the process-audio commands to the application's table on Windows.
 */
#include "app/audio_commands.h"

#include "process_audio/audio_commands.h"

namespace hx {

void add_audio_commands(CommandTable& table) { add_process_audio_commands(table); }

}  // namespace hx
