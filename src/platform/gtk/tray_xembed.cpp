// The XEmbed fallback: a GtkStatusIcon, for trays that only host XEmbed
// icons. GtkStatusIcon is deprecated in GTK 3 but is still the toolkit's
// own, working implementation of that protocol. "activate" is the left
// click; "popup-menu" (right click) opens the menu, which a left click
// never does.

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib defines Status as a macro; here it must name the shell's type.
#undef Status

#include <fmt/format.h>

#include "core/guard.h"
#include "core/scoped.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/tray.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace hx::gtk {

namespace {

void on_menu_item(GtkMenuItem* item, gpointer data) {
  run_guarded("a tray menu item", [&] {
    const auto& contents = *static_cast<const TrayContents*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "hx-item-id"));
    if (id != nullptr && contents.handler) contents.handler(TrayEvent::kMenuItem, id);
  });
}

class XembedTray final : public TrayIcon {
 public:
  explicit XembedTray(const TrayContents& contents) : contents_(contents) {
    icon_ = GObjectPtr<GtkStatusIcon>::adopt(gtk_status_icon_new());
    GtkStatusIcon* icon = icon_.get();
    if (contents_.icon && contents_.icon->width > 0 && contents_.icon->height > 0 &&
        contents_.icon->rgba.size() ==
            static_cast<std::size_t>(contents_.icon->width) * static_cast<std::size_t>(contents_.icon->height) * 4) {
      GBytesPtr bytes(g_bytes_new(contents_.icon->rgba.data(), contents_.icon->rgba.size()));
      auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
          bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, contents_.icon->width, contents_.icon->height,
          contents_.icon->width * 4));
      gtk_status_icon_set_from_pixbuf(icon, pixbuf.get());
    }
    gtk_status_icon_set_name(icon, contents_.id.c_str());
    gtk_status_icon_set_title(icon, contents_.tooltip.c_str());
    gtk_status_icon_set_tooltip_text(icon, contents_.tooltip.c_str());
    menu_ = build_tray_menu(contents_);
    // GtkStatusIcon acts on the press; the shell acts on the release (left:
    // show, right: the menu), so the presses are taken before it sees them.
    // Keyboard activation of a focused icon still arrives as "activate".
    g_signal_connect(icon, "button-press-event", G_CALLBACK(&XembedTray::on_press), this);
    g_signal_connect(icon, "button-release-event", G_CALLBACK(&XembedTray::on_release), this);
    g_signal_connect(icon, "activate", G_CALLBACK(&XembedTray::on_activate), this);
    gtk_status_icon_set_visible(icon, TRUE);
  }

  ~XembedTray() override {
    g_signal_handlers_disconnect_by_data(icon_.get(), this);
  }

  XembedTray(const XembedTray&) = delete;
  XembedTray& operator=(const XembedTray&) = delete;

 private:
  static void on_activate(GtkStatusIcon*, gpointer data) {
    run_guarded("the tray icon's activation", [&] {
      auto* self = static_cast<XembedTray*>(data);
      if (self->contents_.handler) self->contents_.handler(TrayEvent::kLeftClick, "");
    });
  }

  static gboolean on_press(GtkStatusIcon*, GdkEventButton* event, gpointer) {
    return event->button == GDK_BUTTON_PRIMARY || event->button == GDK_BUTTON_SECONDARY ? TRUE : FALSE;
  }

  static gboolean on_release(GtkStatusIcon* icon, GdkEventButton* event, gpointer data) {
    return run_guarded("the tray icon's button release", [&]() -> gboolean {
      auto* self = static_cast<XembedTray*>(data);
      if (event->button == GDK_BUTTON_PRIMARY) {
        on_activate(icon, data);
        return TRUE;
      }
      if (event->button == GDK_BUTTON_SECONDARY) {
        // The button is up already: items are chosen by a click of their own.
        gtk_menu_popup(GTK_MENU(self->menu_.get()), nullptr, nullptr, gtk_status_icon_position_menu, icon, 0,
                       event->time);
        return TRUE;
      }
      return FALSE;
    });
  }

  TrayContents contents_;
  GObjectPtr<GtkStatusIcon> icon_;
  OwnedWidget menu_;
};

}  // namespace

OwnedWidget build_tray_menu(const TrayContents& contents) {
  GtkWidget* menu = gtk_menu_new();
  OwnedWidget owned(GTK_WIDGET(g_object_ref_sink(menu)));
  for (const auto& entry : contents.menu) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    g_object_set_data_full(G_OBJECT(item), "hx-item-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(on_menu_item), const_cast<TrayContents*>(&contents));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    gtk_widget_show(item);
  }
  return owned;
}

std::string x11_display_name() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
  return gdk_display_get_name(display);
}

bool xembed_manager_present(const std::string& display_name) {
  if (display_name.empty()) return false;
  // A connection of its own: GDK's belongs to the main thread.
  const ScopedPtr<Display, XCloseDisplay> x(XOpenDisplay(display_name.c_str()));
  if (!x) return false;
  const std::string name = fmt::format("_NET_SYSTEM_TRAY_S{}", DefaultScreen(x.get()));
  const Atom selection = XInternAtom(x.get(), name.c_str(), False);
  return XGetSelectionOwner(x.get(), selection) != None;
}

std::unique_ptr<TrayIcon> make_xembed_tray(const TrayContents& contents) {
  return std::make_unique<XembedTray>(contents);
}

}  // namespace hx::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
