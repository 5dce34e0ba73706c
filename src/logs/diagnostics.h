#pragma once

namespace hx {

class CommandTable;

// save_telemetry_log, open_diagnostics_folder.
void add_diagnostics_commands(CommandTable& table);

}  // namespace hx
