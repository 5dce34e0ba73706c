/*
 * Takes the process from its first log line to the host's exit status. run_shell builds the hooks
 * around a still empty Config record, fills that record on a big-stack thread, then hands builder
 * and record to the runtime. The hooks share that one record, so it must be filled before any of
 * them runs. The set-up step is itself a hook and touches the settings file under settings_lock.
 */
#include "app/startup.h"

#include <fmt/format.h>

#include <cstdio>

#include "hotkeys/push_to_talk.h"
#include "notify/notification_commands.h"
#include "core/paths.h"
#include "host/dispatcher.h"
#include "host/main_window_forward.h"
#include "app/commands.h"
#include "app/update_commands.h"
#include "capture_video/video_capture.h"
#include "core/crash.h"
#include "core/log.h"
#include "process_audio/audio_capture.h"
#include "settings/settings_store.h"
#include "shell/captures.h"
#include "shell/main_window.h"
#include "shell/media_permissions.h"
#include "shell/navigation.h"

namespace hx {

void prepare_browser_arguments() {
  // Present with any value, empty or unreadable included: the user's or a
  // launcher's choice, never appended to.
  if (env_present(kBrowserArgsVariable)) return;
  // WebView2 reads this variable when it creates its environment, so it has to be set before the
  // runtime starts the browser.
  if (auto r = set_env_var(kBrowserArgsVariable, std::string(kBrowserArgsValue)); !r) {
    fatal(fmt::format("cannot set {}: {}", kBrowserArgsVariable, r.error()));
  }
  log_permission_line(fmt::format("startup: {}={}", kBrowserArgsVariable, kBrowserArgsValue));
}

std::expected<Config, std::string> materialize_config() {
  std::optional<Config> config;
  // The lambda writes into this frame by reference, which works because run_with_stack joins
  // before returning. 8u << 20 is 8 × 1,048,576 = 8,388,608 bytes.
  if (!run_with_stack(8u << 20, [&config] { config = make_config(); })) {
    return std::unexpected("unable to create thread with 8MiB stack");
  }
  // run_with_stack reports success once the thread has been joined, whatever happened inside it,
  // so an empty optional is still possible here.
  HX_CHECK(config.has_value());
  return std::move(*config);
}

void on_second_instance(Host& host) { bring_main_window_forward(host); }

Status setup_step(Host& host, const Config& config) {
  {
    // Like every load-modify-save of the settings file, the clean-up and the
    // copy hold the settings lock.
    std::lock_guard lock(settings_lock());
    // Without a data folder only the clean-up is skipped; the migration is still called.
    if (auto folder = host.app_data_dir()) remove_leftover_temporaries(*folder);
    migrate_legacy_settings(host, config.legacy_identifier);
  }

  if (auto hotkeys = host.states().get<HotkeyState>()) {
    hotkeys->register_mute(host.global_shortcut());
  }

  // A tray failure ends the set-up here, before the notification listener and the minimized start.
  if (auto r = create_tray(host, config); !r) return r;

  listen_for_notification_clicks(host);

  // Stays false when there is no settings path, which leaves the window as it is.
  bool start_minimized = false;
  if (auto path = settings_path(host)) {
    // Taken anew after the migration's block has released it, and dropped again before the window
    // is hidden.
    std::lock_guard lock(settings_lock());
    start_minimized = load_settings(*path).start_minimized;
  }
  if (start_minimized) hide_main_window(host);
  return {};
}

AppBuilder make_app_builder(std::shared_ptr<const Config> record) {
  // One object serves both the shortcut hook and the managed states, so the mute shortcut
  // registered in setup_step reaches the same state that on_hotkey uses.
  auto hotkeys = std::make_shared<HotkeyState>();
  // The hooks read the record through `record`, which start-up fills right
  // after registration and before the host runs any hook.
  AppBuilder b;
  b.single_instance([](Host& host, std::vector<std::string>, std::string) { on_second_instance(host); })
      .opener()
      .notification()
      .manage("NotificationsState", std::make_shared<NotificationsState>())
      .plugin("hx-links",
              [record](Host& host, std::string_view url) { return on_navigation(host, *record, url); })
      .updater()
      .process();
  // Takes the builder by reference and answers a bool, hence the break in the chain; on Windows it
  // registers nothing.
  manage_update_state(b);
  b.autostart({})
      .global_shortcut([hotkeys](Host& host, const HotkeyId& id, KeyState state) {
        hotkeys->on_hotkey(host, id, state);
      })
      .manage("HotkeyState", hotkeys)
      .invoke_handler([record, dispatcher = std::shared_ptr<Dispatcher>()](
                          Host& host, Invocation call) mutable {
        // Created on the first call, because the host is not known while the builder is assembled
        // and the record is still empty then. The mutable capture keeps it for later calls.
        if (!dispatcher) dispatcher = std::make_shared<Dispatcher>(host, *record, make_command_table());
        dispatcher->dispatch(std::move(call));
      })
      .on_permission([record](Host&, MediaKind kind,
                              const std::expected<std::string, std::string>& page_url) {
        return decide_media_permission(*record, kind, page_url);
      })
      .on_window_event([](Host& host, std::string_view window, WindowEvent event) {
        return on_main_window_event(host, window, event);
      })
      .on_new_window([record](Host& host, std::string_view url) {
        on_new_window_request(host, *record, url);
      })
      .setup([record](Host& host) { return setup_step(host, *record); });
  return b;
}

int run_shell(Runtime& runtime) {
  install_crash_hook();
  log_line("--- запуск приложения ---");
  prepare_browser_arguments();

  // Quitting and the main window's destruction end a running capture: the
  // sound first, then the share.
  register_capture_stop([](Host&) { (void)stop_audio_capture(); });
  register_capture_stop([](Host&) { end_video_captures(); });

  // The hooks hold a const pointer to this same object, so the later assignment must go through
  // *record; pointing record at a new Config would leave them reading the empty one.
  auto record = std::make_shared<Config>();
  AppBuilder builder = make_app_builder(record);

  auto config = materialize_config();
  if (!config) {
    report_error(config.error());
    return 1;
  }
  *record = std::move(*config);

  auto exit_code = runtime.run(std::move(builder), *record);
  if (!exit_code) fatal(exit_code.error());
  return *exit_code;
}

}  // namespace hx
