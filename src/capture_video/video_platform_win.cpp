#include "capture_video/video_platform.h"

// The Windows share (Windows.Graphics.Capture on a Direct3D 11 device) is
// not built yet: the support test answers false, so a start fails with the
// system's text before any identifier is resolved.

namespace hx {

bool video_capture_supported() { return false; }

std::string_view unsupported_capture_text() {
  return "система не поддерживает Windows.Graphics.Capture (нужна Windows 10 2004+)";
}

std::expected<ShareSource, std::string> resolve_share_source(const SourceId&) {
  return std::unexpected(std::string(unsupported_capture_text()));
}

std::expected<std::unique_ptr<FrameSource>, std::string> open_frame_source(const ShareSource&, const std::atomic<bool>*) {
  return std::unexpected(std::string(unsupported_capture_text()));
}

std::string_view minimized_window_line() {
  return "[capture-video] окно-источник свёрнуто: Windows не рисует свёрнутое окно, поэтому кадры не приходят, а в "
         "трансляции остаётся последний кадр. Разверните окно — кадры пойдут снова; чтобы этого не случалось, "
         "выбирайте источник «Всё, что на экране».";
}

std::string_view reusable_encoder_name() { return "WIC"; }

}  // namespace hx
