#pragma once

// What the source listing asks of the system, in one place: the X11 and
// Win32 back ends implement it, the unit tests hand in a fake.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "capture_sources/capture_source.h"
#include "capture_sources/monitors.h"
#include "capture_sources/preview.h"
#include "process_audio/process_tree.h"

namespace hx {

struct WindowEnumeration {
  std::vector<WindowInfo> windows;  // top-most first, at most 480
  // The call that failed and its error text, when the enumeration stopped
  // early; the windows gathered until then are still used.
  struct Failure {
    std::string call;
    std::string error;
  };
  std::optional<Failure> failure;
};

class SourcePlatform {
 public:
  virtual ~SourcePlatform() = default;

  virtual ProcessTree own_process_tree() = 0;
  // Logs a refusal of the system's enumeration itself.
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual WindowEnumeration windows() = 0;
  virtual std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& monitor) = 0;
  // The window's current picture; width and height are the listed size.
  virtual std::expected<BgraImage, std::string> capture_window(std::int64_t handle, std::uint32_t width,
                                                               std::uint32_t height) = 0;
  virtual std::optional<std::string> image_file_path(std::uint32_t pid) = 0;
  virtual bool file_exists(const std::string& path) = 0;
  // Whether an icon is the window's own (X11: each window carries its
  // images, so programs of one executable differ by window class) or the
  // executable file's (Windows: one per path, and a failure stands for
  // every window of that path).
  virtual bool icons_from_windows() const { return true; }
  // The application's icon as BGRA, for the executable at `path` that owns
  // the window `handle`.
  virtual std::expected<BgraImage, std::string> icon_pixels(std::int64_t handle, const std::string& path) = 0;
};

}  // namespace hx
