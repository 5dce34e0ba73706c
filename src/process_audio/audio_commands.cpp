#include "process_audio/audio_commands.h"

#include "process_audio/audio_capture.h"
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
  // The starts run on the main thread: the stop of a capture still running
  // is bounded, and the new thread is running when they answer.
  table.add({"start_process_capture", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto pid = ctx.args.u32("pid");
               if (!pid) return std::unexpected(pid.error());
               auto channel = ctx.args.channel("onData");
               if (!channel) return std::unexpected(channel.error());
               return CommandBody([pid = *pid, channel = std::move(*channel)]() mutable -> CommandResult {
                 auto started = start_process_capture(pid, std::move(channel));
                 if (!started) return std::unexpected(started.error());
                 return Json(nullptr);
               });
             }});
  table.add({"start_system_capture", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto channel = ctx.args.channel("onData");
               if (!channel) return std::unexpected(channel.error());
               return CommandBody([channel = std::move(*channel)]() mutable -> CommandResult {
                 auto started = start_system_capture(std::move(channel));
                 if (!started) return std::unexpected(started.error());
                 return Json(nullptr);
               });
             }});
  table.add({"stop_process_capture", RunsOn::kJob, "остановка захвата звука не завершилась: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               (void)stop_audio_capture();
               return Json(nullptr);
             })});
}

}  // namespace hx
