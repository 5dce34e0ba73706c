#pragma once

#include <memory>

#include "capture_sources/source_platform.h"

namespace hx {

// The listing's platform on the Win32 desktop: GDI pictures, the shell's
// icons of executables, the process snapshot for the own tree and paths.
// Used on a thread in COM whose DPI awareness is per monitor.
std::unique_ptr<SourcePlatform> make_win32_source_platform();

}  // namespace hx
