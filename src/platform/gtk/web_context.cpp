#include "platform/gtk/web_context.h"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/channels.h"

namespace hx::gtk {

GObjectPtr<WebKitWebContext> create_web_context(const Config& config) {
  auto folder = [&config](const char* base) {
    return GCharPtr(g_build_filename(base, config.identifier.c_str(), nullptr));
  };
  const GCharPtr data = folder(g_get_user_data_dir());
  const GCharPtr cache = folder(g_get_user_cache_dir());
  auto data_manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  auto context = GObjectPtr<WebKitWebContext>::adopt(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager.get(),
                   "process-swap-on-cross-site-navigation-enabled", TRUE, nullptr)));
  // Takes effect only before the first web process starts. The sandbox
  // gets no extra folders: the bundled content, the demo certificate and
  // the settings are read by the shell's own process, and WebKit binds the
  // website data folders, fonts and the display connection itself.
  // WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS still overrides this, which
  // only the local test and demo scripts set, where the container forbids
  // namespaces.
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  // One long-lived page: smaller in-memory caches than a browser's, while
  // the disk cache still spares the client's files a download per start.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  load_channel_extension(context.get(), config);
  return context;
}

}  // namespace hx::gtk
