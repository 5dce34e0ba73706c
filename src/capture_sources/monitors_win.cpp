#include <windows.h>

#include <algorithm>

#include "capture_sources/monitors.h"
#include "core/log.h"

namespace hx {

namespace {

BOOL CALLBACK collect(HMONITOR monitor, HDC, LPRECT, LPARAM param) {
  auto& monitors = *reinterpret_cast<std::vector<MonitorInfo>*>(param);
  if (monitors.size() >= kMaxMonitors) return FALSE;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  // One that cannot be read takes no index, so the indexes stay dense.
  if (!GetMonitorInfoW(monitor, &info)) return TRUE;
  MonitorInfo out;
  out.index = static_cast<std::uint32_t>(monitors.size());
  out.left = info.rcMonitor.left;
  out.top = info.rcMonitor.top;
  out.width = static_cast<std::uint32_t>(std::max<LONG>(info.rcMonitor.right - info.rcMonitor.left, 0));
  out.height = static_cast<std::uint32_t>(std::max<LONG>(info.rcMonitor.bottom - info.rcMonitor.top, 0));
  out.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
  out.handle = reinterpret_cast<std::intptr_t>(monitor);
  monitors.push_back(std::move(out));
  return TRUE;
}

}  // namespace

std::vector<MonitorInfo> enumerate_monitors_logged() {
  std::vector<MonitorInfo> monitors;
  const BOOL done = EnumDisplayMonitors(nullptr, nullptr, collect, reinterpret_cast<LPARAM>(&monitors));
  // Stopping at the limit is our own doing, not a refusal.
  if (!done && monitors.size() < kMaxMonitors) log_line("[capture-sources] EnumDisplayMonitors вернул отказ");
  return monitors;
}

}  // namespace hx
