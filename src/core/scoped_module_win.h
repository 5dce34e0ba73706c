#pragma once

// A DLL loaded with LoadLibrary*, freed when its owner goes.

#include <windows.h>

#include "core/scoped.h"

namespace hx {

struct ModuleTraits {
  using Handle = HMODULE;
  static HMODULE invalid() noexcept { return nullptr; }
  static void close(HMODULE module) noexcept { FreeLibrary(module); }
};

using ScopedModule = Scoped<ModuleTraits>;

}  // namespace hx
