/*
 * Takes a share from the start command to its closing line. start_video_capture checks and
 * normalises the request, empties the slot that active_video_capture returns and launches a thread
 * into it. That thread runs run_video_share, then run_share, which opens the source, loops over
 * its frames and reports the result. Starting, stopping and ending all act on that one slot, while
 * the thread sees only its ShareControl.
 */
#include "capture_video/video_capture.h"

#include <fmt/format.h>

#include "capture_video/capture_loop.h"
#include "capture_video/gated_share.h"
#include "capture_video/share_clock.h"
#include "capture_video/video_platform.h"
#include "core/log.h"
#include "core/log_text.h"

namespace hx {

void run_share(const FrameSourceOpener& open, const ShareSettings& settings, Channel& channel,
               const ShareControl& control, ShareClock& clock, const CaptureLoopTexts& texts) {
  GatedChannel gated_channel(channel, control);
  auto result = [&]() -> Status {
    std::expected<std::unique_ptr<FrameSource>, std::string> opened;
    {
      // Held for the opening alone and released at the brace, before the loop starts; `opened` is
      // declared outside so the result outlives the pass.
      ShareControl::Pass pass(control);
      opened = open();
    }
    if (!opened) {
      // Stopped while the source was being opened (the desktop's picker
      // still open): a stopped share sends nothing more.
      if (control.stop.load()) {
        log_line(fmt::format("[capture-video] {}", opened.error()));
        // An empty Status counts as success, so report_share_end writes the ordinary closing line
        // and sends no error; the reason stays in the log.
        return {};
      }
      return std::unexpected(opened.error());
    }
    // Local to the lambda, so the wrapper is gone before report_share_end runs.
    GatedFrameSource frames(std::move(*opened), control);
    return run_capture_loop(frames, settings, gated_channel, control.stop, clock, texts);
  }();
  report_share_end(result, gated_channel);
}

void run_video_share(const ShareSource& source, const ShareSettings& settings, Channel& channel,
                     const ShareControl& control) {
  SteadyShareClock clock;
  run_share([&] { return open_frame_source(source, &control.stop); }, settings, channel, control, clock,
            {minimized_window_line(), reusable_encoder_name()});
}

void report_share_end(const Status& result, Channel& channel) {
  if (result) {
    log_line("[capture-video] захват завершён штатно");
    return;
  }
  log_line(fmt::format("[capture-video] захват остановлен: {}", result.error()));
  (void)channel.send_json(share_error_message(result.error()));
}

CommandResult start_video_capture(const std::string& source_id, std::uint32_t width, std::uint32_t fps,
                                  double quality, std::shared_ptr<Channel> channel) {
  if (!video_capture_supported()) return std::unexpected(std::string(unsupported_capture_text()));
  auto id = parse_source_id(source_id);
  if (!id) return std::unexpected(fmt::format("неизвестный источник демонстрации: «{}»", source_id));
  const ShareSettings settings = normalise_share_settings(width, fps, quality);
  log_line(fmt::format("[capture-video] запрос захвата: source={} ширина<={} к/с={} качество={:.2f}", log_text(source_id),
                       settings.max_width, settings.fps, settings.quality));

  // An unsupported system or a malformed identifier has returned by now and left a running share
  // alone. From here the old share is stopped first, so a source that fails to resolve leaves no
  // share at all.
  ActiveCapture& slot = active_video_capture();
  (void)slot.stop();

  auto source = resolve_share_source(*id);
  if (!source) return std::unexpected(source.error());

  // The closure owns its source, settings and channel, because the thread goes on after this call
  // has returned.
  auto launched = slot.launch("hx-capture-video", [source = *source, settings, channel = std::move(channel)](
                                                      const ShareControl& control) {
    run_video_share(source, settings, *channel, control);
  });
  if (!launched) return std::unexpected(launched.error());
  // Null says the thread was launched, not that frames flow: a source that fails to open is
  // reported later, on the channel.
  return Json(nullptr);
}

bool stop_video_capture() { return active_video_capture().stop(); }

void end_video_captures() { (void)active_video_capture().end(); }

}  // namespace hx
