/*
 * Implements the source platform on X11 by forwarding each request to the monitor, window and
 * image functions over one display connection that the object owns. open_x11_source_platform
 * checks the environment, opens the connection and moves it into the object, so the methods can
 * use it without checking. Window handles arrive as 64-bit integers and are cast back to X window
 * ids here.
 */
#include "capture_sources/x11_source_platform_linux.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "capture_sources/monitors_linux.h"
#include "capture_sources/x11_image_linux.h"
#include "capture_sources/x11_window_list_linux.h"
#include "x11/display.h"

namespace hx {

namespace {

class X11SourcePlatform final : public SourcePlatform {
 public:
  explicit X11SourcePlatform(x11::DisplayPtr display) : display_(std::move(display)) {}

  // The hx:: qualifier is needed: the bare name would find this member and call itself without
  // end. The same goes for image_file_path below.
  ProcessTree own_process_tree() override { return hx::own_process_tree(); }
  std::vector<MonitorInfo> monitors() override { return enumerate_monitors_logged(display_.get()); }
  WindowEnumeration windows() override { return enumerate_x11_windows(display_.get()); }

  std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& monitor) override {
    return grab_root_area(display_.get(), monitor.left, monitor.top, monitor.width, monitor.height);
  }
  std::expected<BgraImage, std::string> capture_window(std::int64_t handle, std::uint32_t, std::uint32_t) override {
    // The window's own current size: it may have changed since it was listed.
    return grab_window(display_.get(), static_cast<Window>(handle));
  }
  std::optional<std::string> image_file_path(std::uint32_t pid) override { return hx::image_file_path(pid); }
  bool file_exists(const std::string& path) override {
    std::error_code error;
    // The error_code overload returns false on a filesystem error, such as a denied directory,
    // instead of throwing.
    return std::filesystem::exists(path, error);
  }
  std::expected<BgraImage, std::string> icon_pixels(std::int64_t handle, const std::string& path) override {
    // The icon comes from the window's property alone; path only appears in the error text.
    auto icon = x11_window_icon(display_.get(), static_cast<Window>(handle));
    if (!icon) return std::unexpected(fmt::format("окно не отдало иконку (_NET_WM_ICON) для этого файла: {}", path));
    return icon;
  }

 private:
  x11::DisplayPtr display_;
};

}  // namespace

std::expected<std::unique_ptr<SourcePlatform>, std::string> open_x11_source_platform() {
  const char* name = std::getenv("DISPLAY");
  // An empty DISPLAY counts as unset. WAYLAND_DISPLAY only selects which message is returned.
  if (name == nullptr || *name == '\0') {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return std::unexpected(wayland != nullptr && *wayland != '\0'
                               ? "демонстрация экрана пока работает только в сеансе X11, а это сеанс Wayland без "
                                 "X-сервера (переменная DISPLAY не задана)"
                               : "демонстрация экрана работает только в сеансе X11: переменная DISPLAY не задана");
  }
  auto display = x11::open_display();
  if (!display) return std::unexpected(fmt::format("не удалось подключиться к X-серверу «{}»", name));
  return std::make_unique<X11SourcePlatform>(std::move(*display));
}

}  // namespace hx
