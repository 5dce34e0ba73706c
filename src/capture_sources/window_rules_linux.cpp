#include "capture_sources/window_rules.h"

#include <fmt/format.h>

namespace hx {

// X11 knows no application-window style: every window with WM_TRANSIENT_FOR
// set to another window counts.
std::string owned_windows_summary(std::size_t count) {
  return fmt::format(
      "[capture-sources] внутренних окон приложений (владелец — другое окно, WM_TRANSIENT_FOR задан) пропущено: {}",
      count);
}

}  // namespace hx
