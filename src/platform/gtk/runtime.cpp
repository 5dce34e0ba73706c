#include "platform/gtk/runtime.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/single_instance.h"
#include "settings/autostart.h"

namespace hx::gtk {

namespace {

class GtkRuntime final : public Runtime {
 public:
  explicit GtkRuntime(RuntimeOptions options) : options_(std::move(options)) {}

  std::expected<int, std::string> run(AppBuilder builder, const Config& config) override {
    std::unique_ptr<SingleInstance> instance;
    HostFacilities facilities;
    bool gtk_ready = false;

    // Facilities come up in registration order. The single-instance guard
    // is first and needs nothing else, so a second launch hands over and
    // leaves before any display connection, window, tray icon or hotkey.
    for (Facility kind : builder.facilities()) {
      if (kind == Facility::kSingleInstance) {
        auto guard = SingleInstance::acquire(config.identifier);
        if (!guard) return std::unexpected("single instance: " + guard.error());
        if (!*guard) return 0;
        instance = std::move(*guard);
        continue;
      }
      if (!gtk_ready) {
        if (auto r = init_gtk(config); !r) return std::unexpected(r.error());
        gtk_ready = true;
      }
      switch (kind) {
        case Facility::kOpener: facilities.opener = make_opener(); break;
        case Facility::kNotification:
          facilities.notifications = make_notifications(config.product_name, config.identifier);
          break;
        case Facility::kAutostart:
          facilities.autostart =
              make_autostart_facility(config.product_name, config.identifier, builder.autostart_args());
          break;
        case Facility::kGlobalShortcut: facilities.global_shortcut = make_global_shortcuts(); break;
        default: break;  // plug-in, updater, process: nothing of the host's own
      }
    }
    if (!gtk_ready) {
      if (auto r = init_gtk(config); !r) return std::unexpected(r.error());
    }
    // What the builder did not ask for still exists, with its defaults.
    if (!facilities.opener) facilities.opener = make_opener();
    if (!facilities.notifications) facilities.notifications = make_notifications(config.product_name, config.identifier);
    if (!facilities.autostart) facilities.autostart = make_autostart_facility(config.product_name, config.identifier, {});
    if (!facilities.global_shortcut) facilities.global_shortcut = make_global_shortcuts();
    facilities.tray = make_tray(config.icon, "main-tray");

    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::expected<int, std::string> result;
    {
      const AppHooks& hooks = builder.hooks();
      GtkHost host(config, hooks, options_, std::move(facilities), loop);
      builder.register_states(host.states());
      if (hooks.shortcut_handler) {
        host.global_shortcut().set_handler([&host, handler = hooks.shortcut_handler](const HotkeyId& id,
                                                                                     KeyState state) {
          handler(host, id, state);
        });
      }
      if (instance) {
        instance->listen([&host](InstanceMessage m) {
          host.post_main([&host, m = std::move(m)]() mutable {
            host.second_instance(std::move(m.args), std::move(m.cwd), std::move(m.startup_id));
          });
        });
      }

      // The window is made once the loop runs, then the set-up step.
      struct Start {
        GtkHost* host;
        GMainLoop* loop;
        std::string error;
      } start{&host, loop, {}};
      g_idle_add_full(
          G_PRIORITY_HIGH,
          [](gpointer data) -> gboolean {
            auto* s = static_cast<Start*>(data);
            if (auto r = s->host->start(); !r) {
              s->error = r.error();
              g_main_loop_quit(s->loop);
            }
            return G_SOURCE_REMOVE;
          },
          &start, nullptr);
      g_main_loop_run(loop);
      // Hand-overs stop before the host they would post to.
      instance.reset();
      host.shut_down();
      result = start.error.empty() ? std::expected<int, std::string>(host.exit_code())
                                   : std::unexpected(std::move(start.error));
    }
    g_main_loop_unref(loop);
    return result;
  }

 private:
  static Status init_gtk(const Config& config) {
    // The program name keys WebKit's data folders and the window class.
    g_set_prgname(config.identifier.c_str());
    g_set_application_name(config.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    return {};
  }

  RuntimeOptions options_;
};

}  // namespace

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options) {
  return std::make_unique<GtkRuntime>(std::move(options));
}

}  // namespace hx::gtk
