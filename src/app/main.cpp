#include "platform/gtk/runtime.h"
#include "app/startup.h"
#include "platform/gtk/startup_trace.h"

// Command-line arguments are ignored: the shell takes no options.
int main() {
  hx::gtk::trace_startup("main entered");
  auto runtime = hx::gtk::make_runtime();
  return hx::run_shell(*runtime);
}
