#pragma once

// A fake desktop for the source listing's tests, and small builders of
// windows and pixels.

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "capture_sources/source_platform.h"

namespace hx::test {

constexpr std::uint32_t kOwnPid = 100;
constexpr std::uint32_t kChildPid = 101;

// The child sits beside the parent so that windows of a helper process count as our own too.
inline ProcessTree own_tree() { return ProcessTree{kOwnPid, {kOwnPid, kChildPid}}; }

inline BgraImage solid(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r,
                std::uint8_t a = 255) {
  BgraImage image{{}, width, height, {}};
  // Four bytes per pixel in BGRA order; width is widened first so the product is not computed in
  // 32 bits.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) image.pixels.insert(image.pixels.end(), {b, g, r, a});
  return image;
}

// The defaults pass the window rules, so a test changes just the property it is about.
inline WindowInfo app_window(std::int64_t handle, std::string title, std::uint32_t pid = 500) {
  WindowInfo w;
  w.handle = handle;
  w.title = std::move(title);
  w.class_name = "App";
  w.pid = pid;
  w.width = 640;
  w.height = 480;
  w.visible = true;
  return w;
}

// Expects base64 without line breaks and stops at the padding.
inline std::vector<std::uint8_t> base64_decode(std::string_view text) {
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    count += 6;
    // At most 12 bits are pending here, so one byte is ready. For "TQ==" the letters give 19 and
    // 16, bits is 1232, and shifting out the 4 leftover bits yields 77.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// The desktop a listing sees: monitors, windows, and executables by pid.
class FakeDesktop final : public SourcePlatform {
 public:
  std::vector<MonitorInfo> monitor_list;
  std::vector<WindowInfo> window_list;
  std::map<std::uint32_t, std::string> paths;
  std::vector<std::string> existing_files;
  BgraImage icon = solid(64, 64, 0, 0, 255);
  // Icons of single windows, over `icon`; an error for a window without one.
  std::map<std::int64_t, std::expected<BgraImage, std::string>> window_icons;
  int window_captures = 0;
  int icon_reads = 0;
  // Whether icons are the windows' own (X11) or the executables' (Windows).
  bool window_icons_differ = true;

  ProcessTree own_process_tree() override { return own_tree(); }
  std::vector<MonitorInfo> monitors() override { return monitor_list; }
  WindowEnumeration windows() override { return {window_list, std::nullopt}; }
  std::expected<BgraImage, std::string> capture_screen(const MonitorInfo& m) override {
    return solid(m.width, m.height, 10, 20, 30);
  }
  std::expected<BgraImage, std::string> capture_window(std::int64_t, std::uint32_t width,
                                                       std::uint32_t height) override {
    ++window_captures;
    return solid(width, height, 200, 100, 50);
  }
  std::optional<std::string> image_file_path(std::uint32_t pid) override {
    auto it = paths.find(pid);
    if (it == paths.end()) return std::nullopt;
    return it->second;
  }
  bool file_exists(const std::string& path) override {
    return std::ranges::find(existing_files, path) != existing_files.end();
  }
  bool icons_from_windows() const override { return window_icons_differ; }
  std::expected<BgraImage, std::string> icon_pixels(std::int64_t handle, const std::string&) override {
    ++icon_reads;
    if (auto it = window_icons.find(handle); it != window_icons.end()) return it->second;
    return icon;
  }
};

}  // namespace hx::test
