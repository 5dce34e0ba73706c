#include "process_audio/audio_commands.h"

#include "process_audio/audio_sessions.h"

namespace hx {

void add_process_audio_commands(CommandTable& table) {
  table.add({"list_audio_processes", RunsOn::kJob, "не удалось получить список процессов: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               auto processes = list_audio_processes(system_audio_platform());
               if (!processes) return std::unexpected(processes.error());
               return audio_processes_json(*processes);
             })});
  table.add({"list_excluded_processes", RunsOn::kJob, "не удалось получить список исключаемых процессов: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               return audio_processes_json(list_excluded_processes(system_audio_platform()));
             })});
}

}  // namespace hx
