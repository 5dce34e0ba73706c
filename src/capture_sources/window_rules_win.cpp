/*
 * Builds the summary log line for rejected owned windows, naming the missing WS_EX_APPWINDOW
 * style.
 */
#include "capture_sources/window_rules.h"

#include <fmt/format.h>

namespace hx {

std::string owned_windows_summary(std::size_t count) {
  return fmt::format(
      "[capture-sources] внутренних окон приложений (владелец — другое окно, WS_EX_APPWINDOW нет) пропущено: {}",
      count);
}

}  // namespace hx
