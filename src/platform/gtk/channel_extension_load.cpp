// Where the shell's web extension lives and what it is told. The package
// installs it under /usr/lib/halvex/webext (the executable's ../lib), a
// build tree beside each executable in webext/. WebKit's sandbox already
// shows the web process everything under /usr; a build tree's folder is
// shown to it read-only, and nothing else is added.

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/trusted_pages.h"
#include "platform/gtk/channels.h"

namespace hx::gtk {

namespace {

constexpr const char* kModuleName = "libhalvex-webext.so";

std::filesystem::path extension_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const auto dir = exe.parent_path();
  for (const auto& candidate : {dir / "webext", dir / ".." / "lib" / "halvex" / "webext"}) {
    if (std::filesystem::is_regular_file(candidate / kModuleName, error)) {
      return std::filesystem::weakly_canonical(candidate, error);
    }
  }
  return {};
}

}  // namespace

void load_channel_extension(WebKitWebContext* context, const Config& config) {
  const auto folder = extension_folder();
  if (folder.empty()) {
    log_line("[channels] веб-расширение не найдено: каналы страницы пойдут потоком halvex://channel");
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  if (!folder.string().starts_with("/usr/")) webkit_web_context_add_path_to_sandbox(context, folder.c_str(), TRUE);
  // The extension delivers only into a top frame of these origins.
  std::vector<std::string> origins;
  for (const auto& name : config.service_hosts) origins.push_back(page_origin("https://" + name + "/"));
  for (const auto& origin : config.access.remote_origins) origins.push_back(origin);
  origins.push_back(page_origin(config.access.local_origin));
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& origin : origins) g_variant_builder_add(&builder, "s", origin.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_builder_end(&builder));
}

}  // namespace hx::gtk
