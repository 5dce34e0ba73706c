/*
 * Opens URLs and local paths with the desktop's default handler through GIO; both reach launch as
 * URIs, and a failure comes back as its message text.
 */
#include <gio/gio.h>

#include "platform/gtk/facilities_gtk.h"
#include "platform/gtk/gobject_ptr.h"

namespace hx::gtk {

namespace {

class GioOpener final : public OpenerFacility {
 public:
  Status open_url(std::string_view url) override { return launch(std::string(url)); }

  Status open_path(const std::filesystem::path& path) override {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    if (ec) return std::unexpected(ec.message());
    GErrorOut error;
    GCharPtr uri(g_filename_to_uri(absolute.c_str(), nullptr, error.out()));
    if (!uri) return std::unexpected(std::string(error.message()));
    return launch(uri.get());
  }

 private:
  static Status launch(const std::string& uri) {
    GErrorOut error;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) {
      return std::unexpected(std::string(error.message()));
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<OpenerFacility> make_opener() { return std::make_unique<GioOpener>(); }

}  // namespace hx::gtk
