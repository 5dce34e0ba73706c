/*
 * Answers the listing's questions with the desktop's own means: window handles become HWNDs again
 * just before a picture is taken, and paths are widened just before the file system is asked. The
 * object keeps no state between calls.
 */
#include "capture_sources/win32_source_platform_win.h"

#include <windows.h>

#include "capture_sources/gdi_capture_win.h"
#include "capture_sources/shell_icon_win.h"
#include "capture_sources/win32_window_list_win.h"
#include "core/win_text.h"

namespace hx {

namespace {

class Win32SourcePlatform final : public SourcePlatform {
 public:
  // The hx:: is needed here and in image_file_path(): the bare name would find this member first
  // and call itself without end.
  ProcessTree own_process_tree() override { return hx::own_process_tree(); }
  std::vector<MonitorInfo> monitors() override { return enumerate_monitors_logged(); }
  WindowEnumeration windows() override { return enumerate_win32_windows(); }

  std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& monitor) override {
    return capture_screen_area(monitor.left, monitor.top, monitor.width, monitor.height);
  }
  std::expected<BgraImage, std::string> capture_window(std::int64_t handle, std::uint32_t width,
                                                       std::uint32_t height) override {
    return print_window(window_of(handle), width, height);
  }
  std::optional<std::string> image_file_path(std::uint32_t pid) override { return hx::image_file_path(pid); }
  bool file_exists(const std::string& path) override {
    return GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // False matches icon_pixels(), which ignores the handle: windows of one executable path share
  // one icon.
  bool icons_from_windows() const override { return false; }
  std::expected<BgraImage, std::string> icon_pixels(std::int64_t, const std::string& path) override {
    return shell_icon_pixels(path);
  }
};

}  // namespace

std::unique_ptr<SourcePlatform> make_win32_source_platform() { return std::make_unique<Win32SourcePlatform>(); }

}  // namespace hx
