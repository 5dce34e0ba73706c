#pragma once

// Scoped owners of the Windows handle kinds (Windows builds only).

#include <windows.h>

#include "core/scoped.h"

namespace hx {

// Files and other handles whose "none" value is INVALID_HANDLE_VALUE.
struct FileHandleTraits {
  using Handle = HANDLE;
  static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) noexcept { CloseHandle(h); }
};
using UniqueFileHandle = Scoped<FileHandleTraits>;

// Threads, events, processes: "none" is null.
struct HandleTraits {
  using Handle = HANDLE;
  static constexpr HANDLE invalid() noexcept { return nullptr; }
  static void close(HANDLE h) noexcept { CloseHandle(h); }
};
using UniqueHandle = Scoped<HandleTraits>;

struct RegistryKeyTraits {
  using Handle = HKEY;
  static constexpr HKEY invalid() noexcept { return nullptr; }
  static void close(HKEY key) noexcept { RegCloseKey(key); }
};
using RegistryKey = Scoped<RegistryKeyTraits>;

// A DLL loaded with LoadLibrary*.
struct ModuleTraits {
  using Handle = HMODULE;
  static constexpr HMODULE invalid() noexcept { return nullptr; }
  static void close(HMODULE module) noexcept { FreeLibrary(module); }
};
using ScopedModule = Scoped<ModuleTraits>;

using ScopedIcon = ScopedPtr<HICON__, DestroyIcon>;
using ScopedDc = ScopedPtr<HDC__, DeleteDC>;
using ScopedBitmap = ScopedPtr<HBITMAP__, DeleteObject>;

}  // namespace hx
