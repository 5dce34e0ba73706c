#include "platform/gtk/tray.h"

#include "core/crash.h"
#include "core/thread_name.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"
#include "core/log.h"

namespace hx::gtk {

namespace {

class AutoTray final : public TrayFacility {
 public:
  AutoTray(std::optional<IconImage> icon, std::string id) : icon_(std::move(icon)), id_(std::move(id)) {}

  Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu, Handler handler) override {
    HX_CHECK(is_main_thread());
    if (tray_) return std::unexpected("the tray icon exists already");
    contents_ = TrayContents{id_, std::string(tooltip), icon_, menu, std::move(handler)};

    GErrorOut error;
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (bus_ && sni_watcher_present(bus_.get())) {
      auto sni = make_sni_tray(bus_.get(), contents_);
      if (!sni) return std::unexpected(sni.error());
      tray_ = std::move(*sni);
      return {};
    }
    if (xembed_manager_present()) {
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
  GObjectPtr<GDBusConnection> bus_;
  std::unique_ptr<TrayIcon> tray_;
};

}  // namespace

std::unique_ptr<TrayFacility> make_tray(std::optional<IconImage> icon, std::string id) {
  return std::make_unique<AutoTray>(std::move(icon), std::move(id));
}

}  // namespace hx::gtk
