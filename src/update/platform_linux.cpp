#include "update/manifest.h"

namespace hx::update {

// Linux builds are packaged as Debian packages.
Platform this_platform() { return Platform{"linux", "x86_64", "deb"}; }

}  // namespace hx::update
