// Placeholder until the logs subsystem lands; delete when it does.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include "logs/crash.h"
#include "logs/diagnostics.h"
#include "logs/log.h"
namespace hx {
void log_line(std::string_view) {}
void log_permission_line(std::string_view) {}
void log_notification_line(std::string_view) {}
void log_link_line(std::string_view) {}
std::filesystem::path log_folder() { return {}; }
std::string display_path(const std::filesystem::path& p) { return p.string(); }
void install_crash_hook() {}
void fatal(std::string_view text, std::source_location) {
  // The precision limits the print to the view's length, because a string_view need not end in a
  // zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::abort();
}
// Leaves the table unchanged, so no diagnostics command gets registered here.
void add_diagnostics_commands(CommandTable&) {}
}  // namespace hx
