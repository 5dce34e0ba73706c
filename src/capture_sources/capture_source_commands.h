#pragma once

namespace hx {

class CommandTable;

// list_capture_sources, on the system's capture back end.
void add_capture_source_commands(CommandTable& table);

}  // namespace hx
