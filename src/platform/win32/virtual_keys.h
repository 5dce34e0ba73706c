#pragma once

// The Windows virtual-key codes of the shortcut parser's key names.

#include "hotkeys/key_combo.h"

namespace hx::win32 {

// Punctuation names the keys of the US layout (VK_OEM_*), as the web key
// codes do; names Windows has no code for (NumpadEqual) are unknown keys.
const KeyCodes& virtual_key_codes();

}  // namespace hx::win32
