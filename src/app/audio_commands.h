#pragma once

#include "host/dispatcher.h"

namespace hx {

// The application-sound commands of the platforms whose sound back ends are
// built; the others add nothing yet.
void add_audio_commands(CommandTable& table);

}  // namespace hx
