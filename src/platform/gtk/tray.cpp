#include "platform/gtk/tray.h"

#include <future>

#include "core/crash.h"
#include "core/thread_name.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"
#include "core/log.h"

namespace hx::gtk {

namespace {

// Which notification area the desktop has, as seen while the page loads.
struct TrayHosts {
  GObjectPtr<GDBusConnection> bus;
  bool watcher = false;  // a StatusNotifierWatcher with a host
  bool xembed = false;   // an XEmbed tray manager
};

TrayHosts find_tray_hosts(const std::string& display_name) {
  TrayHosts hosts;
  GErrorOut error;
  hosts.bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  hosts.watcher = hosts.bus && sni_watcher_present(hosts.bus.get());
  if (!hosts.watcher) hosts.xembed = xembed_manager_present(display_name);
  return hosts;
}

class AutoTray final : public TrayFacility {
 public:
  // The facility is made as the page's load starts; the questions to the
  // session bus and the X server (round trips that can take tens of
  // milliseconds while the X server draws the first frame) are asked on a
  // thread of their own meanwhile, so the set-up step that creates the icon
  // does not hold the main thread for them.
  AutoTray(std::optional<IconImage> icon, std::string id)
      : icon_(std::move(icon)),
        id_(std::move(id)),
        hosts_(std::async(std::launch::async, [display = x11_display_name()] {
          set_current_thread_name("hx-tray-probe");
          return find_tray_hosts(display);
        })) {}

  Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu, Handler handler) override {
    HX_CHECK(is_main_thread());
    if (tray_) return std::unexpected("the tray icon exists already");
    contents_ = TrayContents{id_, std::string(tooltip), icon_, menu, std::move(handler)};

    TrayHosts hosts = hosts_.valid() ? hosts_.get() : find_tray_hosts(x11_display_name());
    bus_ = std::move(hosts.bus);
    if (hosts.watcher) {
      auto sni = make_sni_tray(bus_.get(), contents_);
      if (!sni) return std::unexpected(sni.error());
      tray_ = std::move(*sni);
      return {};
    }
    if (hosts.xembed) {
      tray_ = make_xembed_tray(contents_);
      return {};
    }
    // Desktops without any notification area exist; the shell keeps
    // running, reachable through a second launch.
    log_line("[tray] нет области уведомлений: значок не показан");
    return {};
  }

  bool shown() const override { return tray_ != nullptr; }

 private:
  std::optional<IconImage> icon_;
  std::string id_;
  TrayContents contents_;
  std::future<TrayHosts> hosts_;
  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<TrayIcon> tray_;
};

}  // namespace

std::unique_ptr<TrayFacility> make_tray(std::optional<IconImage> icon, std::string id) {
  return std::make_unique<AutoTray>(std::move(icon), std::move(id));
}

}  // namespace hx::gtk
