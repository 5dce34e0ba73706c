#include "app/capture_commands.h"

namespace hx {

// The Windows capture back ends come with the Win32 host.
void add_capture_commands(CommandTable&) {}

}  // namespace hx
