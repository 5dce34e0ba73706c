/*
 * Asks the desktop portal over the session bus what it can share and turns the answer into list
 * records. query_screencast_offer reads the portal's properties one by one through read_u32, and
 * portal_source_records maps the offered type bits to entries that stand for a choice made later
 * in the system's dialog. native_wayland_session is a separate check of the environment and the
 * toolkit.
 */
#include "capture_sources/portal_offer_linux.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include <cstdlib>

#include "capture_sources/glib_handles_linux.h"
#include "capture_sources/source_id.h"

namespace hx {

namespace {

// A missing portal answers at once (no owner of the name); a hung one must
// not hold the page's question for long.
constexpr int kOfferTimeoutMs = 5000;

std::expected<std::uint32_t, std::string> read_u32(GDBusConnection* bus, const char* property) {
  glib::Error error;
  glib::Variant reply(g_dbus_connection_call_sync(
      bus, kPortalBusName, kPortalObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", kScreenCastInterface, property), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      kOfferTimeoutMs, nullptr, error.out()));
  if (!reply) return std::unexpected(std::string(glib::message(error)));
  GVariant* boxed = nullptr;
  // The reply is a tuple around a variant. Unpacking "v" gives a new reference to the inner value,
  // which `value` then owns apart from the reply.
  g_variant_get(reply.get(), "(v)", &boxed);
  glib::Variant value(boxed);
  // g_variant_get_uint32 requires this exact type, and the value comes from another process.
  if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) {
    return std::unexpected(std::string("портал ответил значением не того типа"));
  }
  return g_variant_get_uint32(value.get());
}

}  // namespace

std::expected<ScreencastOffer, std::string> query_screencast_offer() {
  glib::Error error;
  glib::Connection bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return std::unexpected(std::string("нет сеансовой шины D-Bus: ") + glib::message(error));
  ScreencastOffer offer;
  // Asked first because it is required: a hung portal then costs one timeout of 5 seconds, not
  // three.
  auto types = read_u32(bus.get(), "AvailableSourceTypes");
  if (!types) return std::unexpected("портал демонстрации экрана (ScreenCast) недоступен: " + types.error());
  offer.source_types = *types;
  // Both are optional for our use: without them the cursor is left to the
  // desktop and the choice is not remembered.
  offer.cursor_modes = read_u32(bus.get(), "AvailableCursorModes").value_or(0);
  offer.version = read_u32(bus.get(), "version").value_or(0);
  // Other bits do not count: an offer of 4 alone is refused, while 5 passes because it contains
  // bit 1.
  if ((offer.source_types & (kPortalMonitors | kPortalWindows)) == 0) {
    return std::unexpected(std::string("портал демонстрации экрана не предлагает ни экранов, ни окон"));
  }
  return offer;
}

bool native_wayland_session() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland == nullptr || *wayland == '\0') return false;
  // The variable alone does not decide, since a toolkit can run through X11 inside a Wayland
  // session. With no default display the answer is false.
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_WAYLAND_DISPLAY(display);
}

std::vector<CaptureSource> portal_source_records(const ScreencastOffer& offer) {
  std::vector<CaptureSource> records;
  const auto add = [&](std::uint32_t type, const char* kind, const char* title, const char* note) {
    CaptureSource record;
    record.id = portal_source_id(type);
    record.kind = kind;
    record.title = title;
    record.preview_error = note;
    records.push_back(std::move(record));
  };
  if (offer.source_types & kPortalMonitors) {
    add(kPortalMonitors, "screen", "Экран — система спросит, какой показать",
        "в сеансе Wayland превью экранов нет: экран выберете в окне системы, когда начнёте демонстрацию");
  }
  if (offer.source_types & kPortalWindows) {
    add(kPortalWindows, "window", "Окно — система спросит, какое показать",
        "в сеансе Wayland превью окон нет: окно выберете в окне системы, когда начнёте демонстрацию");
  }
  return records;
}

}  // namespace hx
