#pragma once

// How the Win32 hotkey facility looks at a held hotkey's main key, apart so
// that tests can stand in for what the system lets it read.

#include <cstdint>
#include <functional>
#include <memory>

#include "host/facilities.h"
#include "hotkeys/held_key.h"

namespace hx::win32 {

using HeldKeyReader = std::function<KeyReading(std::uint32_t virtual_key)>;

// The key's state as GetAsyncKeyState gives it, or unreadable while the
// system hides the keyboard from this process: the input goes to another
// desktop (a secure desktop, the lock screen) or to a window of a process
// of a higher integrity level (UIPI), where a read answers "up" whatever
// the key does. Never answers kPress.
KeyReading read_held_key(std::uint32_t virtual_key);

// make_global_shortcuts with its own reader of held keys.
std::unique_ptr<GlobalShortcutFacility> make_global_shortcuts(HeldKeyReader reader);

}  // namespace hx::win32
