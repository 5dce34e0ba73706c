#pragma once

#include <string>

namespace hx::gtk {

// The activation token the desktop handed for the next focus request of the
// main window (on Wayland the compositor brings a window forward only with
// a token of a user action: a notification's click carries one). Main
// thread.
void remember_activation_token(std::string token);
// The token remembered since the last focus request, once; empty when none.
std::string take_activation_token();

}  // namespace hx::gtk
