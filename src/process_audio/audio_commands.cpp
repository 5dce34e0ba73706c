/*
 * Registers the audio commands: the two process lists, the start and stop of the capture, and the
 * capture self-test. An entry carries its name, where it runs, an error text and a function. For
 * commands with arguments that function reads them first and returns a body owning the values, so
 * a bad argument fails before a running capture is disturbed. The bodies then call the capture and
 * listing functions and turn their results into JSON or an error.
 */
#include "process_audio/audio_commands.h"

#include "process_audio/audio_capture.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/diagnose_capture.h"

namespace hx {

void add_process_list_commands(CommandTable& table) {
  table.add({"list_audio_processes", RunsOn::kJob, "не удалось получить список процессов: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               // Listing can fail, and its error is passed on; the excluded list below has no
               // failure to report and is converted directly.
               auto processes = list_audio_processes(system_audio_platform());
               if (!processes) return std::unexpected(processes.error());
               return audio_processes_json(*processes);
             })});
  table.add({"list_excluded_processes", RunsOn::kJob, "не удалось получить список исключаемых процессов: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               return audio_processes_json(list_excluded_processes(system_audio_platform()));
             })});
}

void add_process_audio_commands(CommandTable& table) {
  add_process_list_commands(table);
  // The starts run on the main thread: the stop of a capture still running
  // is bounded, and the new thread is running when they answer.
  table.add({"start_process_capture", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               // This only reads the number. A pid of 0 gets past this point and is refused by
               // start_process_capture.
               auto pid = ctx.args.u32("pid");
               if (!pid) return std::unexpected(pid.error());
               auto channel = ctx.args.channel("onData");
               if (!channel) return std::unexpected(channel.error());
               // `mutable` is needed because the body moves its captured channel into the capture.
               // The channel is gone after that, so the body is good for one call.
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
  // Stopping may wait up to the slot's bound of 2000 ms for the thread, and as a job that wait
  // stays off the main thread.
  table.add({"stop_process_capture", RunsOn::kJob, "остановка захвата звука не завершилась: {}",
             no_args([](Host&, const Config&) -> CommandResult {
               (void)stop_audio_capture();
               // The answer is null whether or not a capture was running, so stopping twice is not
               // an error.
               return Json(nullptr);
             })});
  // Records on the job's own thread beside any live capture.
  table.add({"diagnose_system_capture", RunsOn::kJob, "диагностика захвата не завершилась: {}",
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               DiagnoseRequest request;
               // `pid`, `mix` and `toneHz` are read as optional, while `path` and `seconds` are
               // required. Reading stops at the first bad argument, so with several wrong the
               // caller hears of the earliest in this order.
               auto pid = ctx.args.optional_u32("pid");
               if (!pid) return std::unexpected(pid.error());
               request.pid = *pid;
               auto mix = ctx.args.optional_boolean("mix");
               if (!mix) return std::unexpected(mix.error());
               request.mix = *mix;
               auto path = ctx.args.string("path");
               if (!path) return std::unexpected(path.error());
               request.path = std::move(*path);
               auto seconds = ctx.args.number("seconds");
               if (!seconds) return std::unexpected(seconds.error());
               request.seconds = *seconds;
               auto tone = ctx.args.optional_number("toneHz");
               if (!tone) return std::unexpected(tone.error());
               request.tone_hz = *tone;
               // The body owns the complete request, because the context it was read from is only
               // a parameter of the outer function.
               return CommandBody([request = std::move(request)]() -> CommandResult {
                 return diagnose_system_capture(request);
               });
             }});
}

}  // namespace hx
