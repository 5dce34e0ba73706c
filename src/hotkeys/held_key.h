#pragma once

#include <vector>

#include "host/facilities.h"

namespace hx {

// What one look at a held hotkey's main key found. A press is the system's
// own report of a key-down (a hotkey message); the others come from polling
// the key. Unreadable means the system would not say: the answer "up" from a
// blocked read is no evidence of a release.
enum class KeyReading { kPress, kDown, kUp, kUnreadable };

// The release rule of a hotkey whose release the system does not report:
// a release is reported only when the key is read up, or when a new press
// shows that one happened while the key could not be read. A press while
// the key is read down is the auto-repeat of a system that ignores the
// no-repeat request.
class HeldKey {
 public:
  // The states to report for `reading`, in order.
  std::vector<KeyState> feed(KeyReading reading);

  bool held() const { return held_; }

  // Ends a hold without a reading (the hotkey goes away); answers whether
  // there was one, which then needs its release reported.
  bool drop();

 private:
  bool held_ = false;
  bool blind_ = false;  // the last look since the press could not read the key
};

}  // namespace hx
