#include "platform/gtk/web_process_start.h"

#include <glib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/log.h"

namespace hx::gtk {

namespace {

// sizeof(sockaddr_un::sun_path) less its terminating NUL.
constexpr std::size_t kSocketPathMax = 107;
// The longest name WebKit gives its D-Bus proxy sockets under the runtime
// folder: "/webkitgtk/a11y-proxy-XXXXXX" (probed with WebKitGTK 2.50).
constexpr std::size_t kProxySocketSuffix = 28;

// The launcher's own words for a helper that did not come up.
bool is_web_process_start_failure(std::string_view message) {
  for (std::string_view sign : {"readPIDFromPeer", "PID socket", "Unable to spawn a new child process",
                                "Failed to spawn", "bwrap"}) {
    if (message.find(sign) != std::string_view::npos) return true;
  }
  return false;
}

std::string runtime_folder_note() {
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr) return {};
  const std::string_view folder(runtime);
  if (folder.size() + kProxySocketSuffix <= kSocketPathMax) return {};
  return fmt::format("; путь XDG_RUNTIME_DIR слишком длинный для сокетов песочницы (длина {}, допустимо не более {})",
                     folder.size(), kSocketPathMax - kProxySocketSuffix);
}

void write_stderr(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void on_fatal(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  const std::string_view text = message != nullptr ? message : "";
  if (is_web_process_start_failure(text)) {
    const std::string why = std::string(text) + runtime_folder_note();
    log_line(fmt::format("[webview] процесс страницы не запустился: {}", why));
    write_stderr(fmt::format("Halvex: не удалось запустить процесс страницы, приложение закрывается: {}\n", why));
    // The process is inside WebKit's failed launch: nothing of it is left
    // in a state worth unwinding.
    std::_Exit(1);
  }
  // Every other fatal error keeps GLib's own ending.
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void exit_cleanly_when_web_process_cannot_start() {
  g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL), &on_fatal, nullptr);
}

}  // namespace hx::gtk
