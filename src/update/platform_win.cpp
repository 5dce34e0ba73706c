#include "update/manifest.h"

namespace hx::update {

// Windows builds are packaged with the NSIS installer (tools/package-nsis.sh).
Platform this_platform() { return Platform{"windows", "x86_64", "nsis"}; }

}  // namespace hx::update
