#include "app/audio_commands.h"

#include "process_audio/audio_commands.h"

namespace hx {

// Only the lists have a Windows back end so far; the capture and self-test
// commands stay unknown to the page until theirs exist, so it never gets a
// capture that silently carries nothing.
void add_audio_commands(CommandTable& table) { add_process_list_commands(table); }

}  // namespace hx
