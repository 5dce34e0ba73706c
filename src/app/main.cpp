#include "platform/gtk/runtime.h"
#include "app/startup.h"

// Command-line arguments are ignored: the shell takes no options.
int main() {
  auto runtime = hx::gtk::make_runtime();
  return hx::run_shell(*runtime);
}
