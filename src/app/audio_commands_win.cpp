#include "app/audio_commands.h"

namespace hx {

// The Windows audio back ends arrive with the Win32 host.
void add_audio_commands(CommandTable&) {}

}  // namespace hx
