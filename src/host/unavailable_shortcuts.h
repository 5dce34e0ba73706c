#pragma once

// The global-shortcut facility of a desktop that serves none (a Wayland
// session without XWayland, a host whose hotkey window could not be made):
// every call fails with the reason, so the page's settings say why.

#include <memory>
#include <string>

#include "host/facilities.h"

namespace hx {

std::unique_ptr<GlobalShortcutFacility> make_unavailable_shortcuts(std::string reason);

}  // namespace hx
