#pragma once

namespace hx {

class CommandTable;

// The screen-sharing commands of the system's capture back ends.
void add_capture_commands(CommandTable& table);

}  // namespace hx
