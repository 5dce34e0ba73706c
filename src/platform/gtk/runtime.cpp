#include "platform/gtk/runtime.h"

#include <gtk/gtk.h>

#include <fmt/format.h>

#include "core/guard.h"
#include "core/scoped.h"
#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/single_instance.h"
#include "platform/gtk/startup_trace.h"
#include "settings/autostart.h"

namespace hx::gtk {

namespace {

Status init_gtk(const Config& config) {
  // The program name keys WebKit's data folders and the window class.
  g_set_prgname(config.identifier.c_str());
  g_set_application_name(config.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
  trace_startup("gtk initialised");
  return {};
}

void add_facility(HostFacilities& facilities, Facility kind, const AppBuilder& builder, const Config& config) {
  switch (kind) {
    case Facility::kOpener: facilities.opener = make_opener(); break;
    case Facility::kNotification:
      facilities.notifications = make_notifications(config.product_name, config.identifier);
      break;
    case Facility::kAutostart:
      facilities.autostart = make_autostart_facility(config.product_name, config.identifier, builder.autostart_args());
      break;
    case Facility::kGlobalShortcut: facilities.global_shortcut = make_global_shortcuts(); break;
    default: break;  // single instance (handled first), plug-in, updater, process: nothing of the host's own
  }
}

// What the builder did not ask for still exists, with its defaults.
void add_missing_facilities(HostFacilities& facilities, const Config& config) {
  if (!facilities.opener) facilities.opener = make_opener();
  if (!facilities.notifications) facilities.notifications = make_notifications(config.product_name, config.identifier);
  if (!facilities.autostart) facilities.autostart = make_autostart_facility(config.product_name, config.identifier, {});
  if (!facilities.global_shortcut) facilities.global_shortcut = make_global_shortcuts();
  facilities.tray = make_tray(config.icon, "main-tray");
}

// The facilities in registration order (the single-instance guard, first
// of all, is already up), with the builder's shortcut handler routed to
// `host`.
HostFacilities make_facilities(Host& host, const AppBuilder& builder, const Config& config) {
  HostFacilities facilities;
  for (Facility kind : builder.facilities()) add_facility(facilities, kind, builder, config);
  add_missing_facilities(facilities, config);
  if (const auto& handler = builder.hooks().shortcut_handler) {
    facilities.global_shortcut->set_handler(
        [&host, handler](const HotkeyId& id, KeyState state) { handler(host, id, state); });
  }
  return facilities;
}

// The single-instance guard when it holds, or the news that another
// instance runs and this one leaves.
struct Guard {
  std::unique_ptr<SingleInstance> instance;
  bool handed_over = false;
};

// The guard needs nothing else, so a second launch hands over and leaves
// before any display connection, window, tray icon or hotkey. The other
// facilities come up once the page is loading (GtkHost::start), in
// registration order.
std::expected<Guard, std::string> take_guard(const AppBuilder& builder, const Config& config) {
  Guard guard;
  for (Facility kind : builder.facilities()) {
    if (kind != Facility::kSingleInstance) continue;
    auto acquired = SingleInstance::acquire(config.identifier);
    if (!acquired) return std::unexpected("single instance: " + acquired.error());
    if (!*acquired) {
      guard.handed_over = true;
      return guard;
    }
    guard.instance = std::move(*acquired);
    trace_startup("single-instance check done");
  }
  if (auto r = init_gtk(config); !r) return std::unexpected(r.error());
  return guard;
}

// The builder's shared states and the second-launch hand-over, routed to
// `host`.
void connect_host(GtkHost& host, const AppBuilder& builder, SingleInstance* instance) {
  builder.register_states(host.states());
  if (instance != nullptr) {
    instance->listen([&host](InstanceMessage m) {
      host.post_main([&host, m = std::move(m)]() mutable {
        host.second_instance(std::move(m.args), std::move(m.cwd), std::move(m.startup_id));
      });
    });
  }
}

// The window is made once the loop runs, then the set-up step; a failure
// there ends the loop. Returns that failure, or "" once the loop ends.
std::string run_loop(GtkHost& host, GMainLoop* loop) {
  struct Start {
    GtkHost* host;
    GMainLoop* loop;
    std::string error;
  } start{&host, loop, {}};
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        run_guarded("the host's start", [s] {
          if (auto r = s->host->start(); !r) {
            s->error = r.error();
            g_main_loop_quit(s->loop);
          }
        });
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);
  g_main_loop_run(loop);
  return std::move(start.error);
}

class GtkRuntime final : public Runtime {
 public:
  explicit GtkRuntime(RuntimeOptions options) : options_(std::move(options)) {}

  std::expected<int, std::string> run(AppBuilder builder, const Config& config) override {
    trace_startup("runtime entered");
    auto guard = take_guard(builder, config);
    if (!guard) return std::unexpected(guard.error());
    if (guard->handed_over) return 0;

    auto loop = ScopedPtr<GMainLoop, g_main_loop_unref>(g_main_loop_new(nullptr, FALSE));
    GtkHost host(
        config, builder.hooks(), options_,
        [&builder, &config](Host& h) { return make_facilities(h, builder, config); }, loop.get());
    connect_host(host, builder, guard->instance.get());
    trace_startup("host built");
    std::string error = run_loop(host, loop.get());
    if (error.empty()) error = host.setup_error();
    // Hand-overs stop before the host they would post to.
    guard->instance.reset();
    host.shut_down();
    if (!error.empty()) return std::unexpected(std::move(error));
    return host.exit_code();
  }

 private:
  RuntimeOptions options_;
};

}  // namespace

std::unique_ptr<Runtime> make_runtime(RuntimeOptions options) {
  return std::make_unique<GtkRuntime>(std::move(options));
}

}  // namespace hx::gtk
