/*
 * Registers the share's three commands. The support test and the stop answer directly, while the
 * start works in two steps: its handler reads the arguments and sets the token folder, then
 * returns a body that makes the actual call to start_video_capture.
 */
#include "capture_video/portal_tokens.h"
#include "capture_video/video_capture.h"
#include "host/dispatcher.h"

namespace hx {

void add_video_capture_commands(CommandTable& table) {
  // A support test that does not complete answers false (empty format).
  table.add({"video_capture_supported", RunsOn::kJob, {},
             no_args([](Host&, const Config&) -> CommandResult { return Json(video_capture_supported()); })});
  table.add({"start_video_capture", RunsOn::kJob, "запуск захвата видео не завершился: {}",
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               // Arguments are read one by one and the first bad one returns its error, before the
               // folder is set or a running share is touched.
               auto source_id = ctx.args.string("sourceId");
               if (!source_id) return std::unexpected(source_id.error());
               auto width = ctx.args.u32("width");
               if (!width) return std::unexpected(width.error());
               auto fps = ctx.args.u32("fps");
               if (!fps) return std::unexpected(fps.error());
               auto quality = ctx.args.number("quality");
               if (!quality) return std::unexpected(quality.error());
               auto channel = ctx.args.channel("onData");
               if (!channel) return std::unexpected(channel.error());
               // Where the desktop portal's restore tokens are kept.
               auto folder = ctx.host.app_data_dir();
               // Set before the body exists, so the capture thread finds the folder when it loads
               // a token. Without a data folder this clears the earlier one.
               set_share_settings_folder(folder ? std::optional(*folder) : std::nullopt);
               // Holds values only, nothing from `ctx`; it is mutable so that the channel can be
               // moved on.
               return CommandBody([source_id = std::move(*source_id), width = *width, fps = *fps,
                                   quality = *quality, channel = std::move(*channel)]() mutable -> CommandResult {
                 return start_video_capture(source_id, width, fps, quality, std::move(channel));
               });
             }});
  table.add({"stop_video_capture", RunsOn::kJob, "остановка захвата видео не завершилась: {}",
             no_args([](Host&, const Config&) -> CommandResult { return Json(stop_video_capture()); })});
}

}  // namespace hx
