#include "app/startup.h"
#include "platform/win32/runtime.h"

// Command-line arguments are ignored: the shell takes no options.
int main() {
  hx::win32::use_per_monitor_dpi();
  auto runtime = hx::win32::make_runtime();
  return hx::run_shell(*runtime);
}
