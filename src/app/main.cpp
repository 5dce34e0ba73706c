#include <cstdlib>

#include "platform/gtk/runtime.h"
#include "app/startup.h"
#include "platform/gtk/startup_trace.h"

// Command-line arguments are ignored: the shell takes no options. The
// channel transport can be forced through the environment (the end-to-end
// tests run the channel checks over each one); by default channels go
// through the stream (see ChannelTransport).
int main() {
  hx::gtk::trace_startup("main entered");
  hx::gtk::RuntimeOptions options;
  if (const char* name = std::getenv("HX_CHANNEL_TRANSPORT")) {
    if (auto transport = hx::gtk::channel_transport_named(name)) options.channel_transport = *transport;
  }
  auto runtime = hx::gtk::make_runtime(std::move(options));
  return hx::run_shell(*runtime);
}
