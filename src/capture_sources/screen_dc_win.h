#pragma once

// The screen's device context (GetDC of the desktop), given back on every
// path.

#include <windows.h>

#include "core/scoped.h"

namespace hx {

struct ScreenDcTraits {
  using Handle = HDC;
  static constexpr HDC invalid() noexcept { return nullptr; }
  static void close(HDC dc) noexcept { ReleaseDC(nullptr, dc); }
};
using ScreenDc = Scoped<ScreenDcTraits>;

}  // namespace hx
