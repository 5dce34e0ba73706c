#include "core/win_text.h"
#include "core/log.h"

namespace hx {

// Windows users read paths with backslashes; paths built with forward
// slashes (from configuration or tests) are turned round first.
std::string display_path(const std::filesystem::path& path) {
  std::filesystem::path native = path;
  native.make_preferred();
  return narrow(native.native());
}

}  // namespace hx
