#pragma once

// The monitors of the desktop, shared by the source list and the share.

#include <cstdint>
#include <string>
#include <vector>

namespace hx {

inline constexpr std::size_t kMaxMonitors = 16;

struct MonitorInfo {
  std::uint32_t index = 0;  // 0-based enumeration index, the n of "screen:<n>"
  std::string name;         // the output's name ("HDMI-1"; X11 only)
  std::int32_t left = 0;    // virtual-screen coordinates
  std::int32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool primary = false;
  std::intptr_t handle = 0;  // the HMONITOR on Windows; 0 on X11
};

// At most kMaxMonitors; a monitor whose information cannot be read is skipped
// without taking an index. When the system's enumeration reports a failure,
// "[capture-sources] <call> вернул отказ" is logged and the monitors gathered
// so far are returned.
std::vector<MonitorInfo> enumerate_monitors_logged();

}  // namespace hx
