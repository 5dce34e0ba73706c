#include "host/host_commands.h"

namespace hx {

void add_window_commands(CommandTable& table) {
  // Show and focus, deliberately without unminimize: only a second launch
  // restores a minimized window.
  table.add({"show_main_window", RunsOn::kMain, {}, no_args([](Host& host, const Config&) -> CommandResult {
               if (Window* w = host.window("main")) {
                 (void)w->show();
                 (void)w->set_focus();
               }
               return Json(nullptr);
             })});
  // No tray-hidden here: that event belongs to closing the window.
  table.add({"hide_main_window", RunsOn::kMain, {}, no_args([](Host& host, const Config&) -> CommandResult {
               if (Window* w = host.window("main")) (void)w->hide();
               return Json(nullptr);
             })});
}

}  // namespace hx
