#include "shell/main_window.h"

#include <cstdlib>

#include "shell/captures.h"

namespace hx {

void show_and_focus_main_window(Host& host) {
  if (Window* w = host.window("main")) {
    (void)w->show();
    (void)w->set_focus();
  }
}

void hide_main_window(Host& host) {
  if (Window* w = host.window("main")) (void)w->hide();
}

void quit_app(Host& host) {
  stop_all_captures(host);
  if (!host.request_exit(0)) {
    // The loop cannot take the request; leave at once, orderly.
    std::_Exit(0);
  }
}

Status create_tray(Host& host, const Config& config) {
  const std::vector<TrayMenuItem> menu = {
      {"show", "Открыть " + config.product_name},
      {"check_updates", "Проверить обновления"},
      {"quit", "Выход"},
  };
  Host* h = &host;
  return host.tray().create(config.product_name, menu, [h](TrayEvent event, std::string_view id) {
    if (event == TrayEvent::kLeftClick) return show_and_focus_main_window(*h);
    if (id == "show") {
      show_and_focus_main_window(*h);
    } else if (id == "check_updates") {
      show_and_focus_main_window(*h);
      (void)h->emit("update-check-requested", Json(nullptr));
    } else if (id == "quit") {
      quit_app(*h);
    }
  });
}

bool on_main_window_event(Host& host, std::string_view window, WindowEvent event) {
  if (window != "main") return true;
  switch (event) {
    case WindowEvent::kCloseRequested:
      // A window hidden with no icon to bring it back would leave a process
      // nobody can reach or end; without a notification area, close quits.
      if (!host.tray().shown()) {
        quit_app(host);
        return false;
      }
      hide_main_window(host);
      (void)host.emit("tray-hidden", Json(nullptr));
      return false;
    case WindowEvent::kDestroyed:
      stop_all_captures(host);
      return true;
  }
  return true;
}

}  // namespace hx
