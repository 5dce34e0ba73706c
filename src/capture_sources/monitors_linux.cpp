#include "capture_sources/monitors_linux.h"

#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "core/log.h"
#include "core/scoped.h"
#include "x11/display.h"

namespace hx {

namespace {

using MonitorsPtr = ScopedPtr<XRRMonitorInfo, XRRFreeMonitors>;

void log_refusal() { log_line("[capture-sources] XRRGetMonitors вернул отказ"); }

std::string atom_name(Display* display, Atom atom) {
  if (atom == None) return {};
  x11::XErrorTrap trap(display);
  ScopedPtr<char, XFree> name(XGetAtomName(display, atom));
  if (trap.sync() != Success || !name) return {};
  return name.get();
}

}  // namespace

std::vector<MonitorInfo> enumerate_monitors_logged(Display* display) {
  std::vector<MonitorInfo> monitors;
  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(display, &event_base, &error_base) == False) {
    log_refusal();
    return monitors;
  }
  x11::XErrorTrap trap(display);
  int count = 0;
  // Active monitors only: an output that is connected but switched off
  // shows nothing to share.
  MonitorsPtr list(XRRGetMonitors(display, DefaultRootWindow(display), True, &count));
  if (trap.sync() != Success || !list || count < 0) {
    log_refusal();
    return monitors;
  }
  for (int i = 0; i < count && monitors.size() < kMaxMonitors; ++i) {
    const XRRMonitorInfo& m = list.get()[i];
    MonitorInfo info;
    info.index = static_cast<std::uint32_t>(monitors.size());
    info.name = atom_name(display, m.name);
    info.left = m.x;
    info.top = m.y;
    info.width = static_cast<std::uint32_t>(std::max(m.width, 0));
    info.height = static_cast<std::uint32_t>(std::max(m.height, 0));
    info.primary = m.primary != False;
    monitors.push_back(std::move(info));
  }
  // X lets a desktop run without a primary output (Xvfb always does), where
  // the other system always has one: the monitor at the origin of the
  // desktop, else the first, takes the role then.
  if (!monitors.empty() && std::ranges::none_of(monitors, &MonitorInfo::primary)) {
    auto at_origin = std::ranges::find_if(monitors, [](const MonitorInfo& m) { return m.left == 0 && m.top == 0; });
    (at_origin != monitors.end() ? *at_origin : monitors.front()).primary = true;
  }
  return monitors;
}

std::vector<MonitorInfo> enumerate_monitors_logged() {
  auto display = x11::open_display();
  if (!display) {
    log_line("[capture-sources] мониторы не перечислены: нет подключения к X-серверу (DISPLAY не задан или недоступен)");
    return {};
  }
  return enumerate_monitors_logged(display->get());
}

}  // namespace hx
