/*
 * Looks the window up by label and drops each step's result.
 */
#include "host/main_window_forward.h"

namespace hx {

void bring_main_window_forward(Host& host) {
  Window* w = host.window("main");
  if (w == nullptr) return;
  (void)w->show();
  (void)w->unminimize();
  (void)w->set_focus();
}

}  // namespace hx
