#include "hotkeys/held_key.h"

namespace hx {

std::vector<KeyState> HeldKey::feed(KeyReading reading) {
  if (!held_) {
    if (reading != KeyReading::kPress) return {};
    held_ = true;
    blind_ = false;
    return {KeyState::kPressed};
  }
  switch (reading) {
    case KeyReading::kPress:
      if (!blind_) return {};
      // A system that honours the no-repeat request sends a press only for
      // a new key-down, so the key went up while nobody could see it.
      blind_ = false;
      return {KeyState::kReleased, KeyState::kPressed};
    case KeyReading::kDown:
      blind_ = false;
      return {};
    case KeyReading::kUp:
      held_ = false;
      blind_ = false;
      return {KeyState::kReleased};
    case KeyReading::kUnreadable:
      blind_ = true;
      return {};
  }
  return {};
}

bool HeldKey::drop() {
  const bool was = held_;
  held_ = false;
  blind_ = false;
  return was;
}

}  // namespace hx
