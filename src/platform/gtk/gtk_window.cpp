#include "platform/gtk/gtk_window.h"

#include <string>
#include <utility>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro; here it must name the shell's type.
#undef Status

#include "core/guard.h"
#include "core/crash.h"
#include "core/thread_name.h"
#include "platform/gtk/activation_token.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/startup_trace.h"

namespace hx::gtk {

namespace {

void set_icon(GtkWindow* window, const IconImage& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(
      gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  if (pixbuf) gtk_window_set_icon(window, pixbuf.get());
}

// The client's own background (its style sheet's page colour): the window
// and the view show it from their first frame, before the page has drawn
// anything, so the window never flashes white on its way to the page.
constexpr GdkRGBA kClientBackground{0x10 / 255.0, 0x13 / 255.0, 0x1a / 255.0, 1.0};

void set_background(GtkWidget* window, WebKitWebView* view) {
  webkit_web_view_set_background_color(view, &kClientBackground);
  auto css = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  const GCharPtr rule(g_strdup_printf("window { background-color: %s; }",
                                      GCharPtr(gdk_rgba_to_string(&kClientBackground)).get()));
  if (gtk_css_provider_load_from_data(css.get(), rule.get(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
}

// A focus request needs a timestamp the window manager accepts as recent.
guint32 focus_time(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
  return GDK_CURRENT_TIME;
}

}  // namespace

MainWindow::MainWindow(const WindowEntry& entry, const std::optional<IconImage>& icon, WebKitWebView* view,
                       Callbacks callbacks)
    : label_(entry.label), callbacks_(std::move(callbacks)) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  view_ = GTK_WIDGET(view);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, entry.title.c_str());
  gtk_window_set_default_size(w, entry.width, entry.height);
  // The minimum applies to the client area, which is the web view.
  gtk_widget_set_size_request(view_, entry.min_width, entry.min_height);
  if (icon) set_icon(w, *icon);
  gtk_container_add(GTK_CONTAINER(window_), view_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  set_background(window_, view);
  g_signal_connect(window_, "map-event", G_CALLBACK(&MainWindow::on_map_event), this);
  gtk_widget_show(view_);
  if (entry.visible) gtk_widget_show(window_);
}

MainWindow::~MainWindow() { destroy(); }

void MainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

// The server has mapped the window; the frame that follows draws it.
int MainWindow::on_map_event(GtkWidget* widget, void*, void* self) {
  return run_guarded("the window's map event", [&]() -> int {
    auto* w = static_cast<MainWindow*>(self);
    g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&MainWindow::on_map_event), self);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    if (clock == nullptr || w->paint_handler_ != 0) return FALSE;
    w->paint_clock_ = clock;
    w->paint_handler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(&MainWindow::on_after_paint), self);
    gtk_widget_queue_draw(widget);
    return FALSE;
  });
}

void MainWindow::on_after_paint(void*, void* self) {
  run_guarded("the window's first paint", [&] {
    auto* w = static_cast<MainWindow*>(self);
    w->stop_watching_paint();
    trace_startup("first paint");
    if (w->callbacks_.first_painted) w->callbacks_.first_painted();
  });
}

void MainWindow::stop_watching_paint() {
  if (paint_handler_ != 0) g_signal_handler_disconnect(paint_clock_, paint_handler_);
  paint_handler_ = 0;
  paint_clock_ = nullptr;
}

int MainWindow::on_delete(GtkWidget*, void*, void* self) {
  return run_guarded("the window's delete event", [&]() -> int {
    auto* w = static_cast<MainWindow*>(self);
    const bool close = !w->callbacks_.close_requested || w->callbacks_.close_requested();
    return close ? FALSE : TRUE;
  });
}

void MainWindow::on_destroy(GtkWidget*, void* self) {
  run_guarded("the window's destroy signal", [&] {
    auto* w = static_cast<MainWindow*>(self);
    w->stop_watching_paint();
    w->window_ = nullptr;
    w->view_ = nullptr;
    if (w->callbacks_.destroyed) w->callbacks_.destroyed();
  });
}

// Every window operation enters here; GTK may only be touched from the
// thread that runs its loop.
Status MainWindow::check_alive() const {
  HX_CHECK(is_main_thread());
  if (window_ == nullptr) return std::unexpected("the window is gone");
  return {};
}

Status MainWindow::show() {
  if (auto r = check_alive(); !r) return r;
  gtk_widget_show(window_);
  return {};
}

Status MainWindow::hide() {
  if (auto r = check_alive(); !r) return r;
  gtk_widget_hide(window_);
  return {};
}

Status MainWindow::unminimize() {
  if (auto r = check_alive(); !r) return r;
  gtk_window_deiconify(GTK_WINDOW(window_));
  // The window manager restores it later; a focus request right after
  // this must not take the window for still minimized.
  restoring_ = true;
  return {};
}

Status MainWindow::set_focus() {
  if (auto r = check_alive(); !r) return r;
  if (!gtk_widget_get_visible(window_)) return std::unexpected("the window is hidden");
  if (state().minimized && !restoring_) {
    // Presenting would restore it; keep it minimized, focus its content.
    gtk_widget_grab_focus(view_);
    return {};
  }
  restoring_ = false;
  // A later launch's id, else a notification click's token. GTK hands
  // either to the compositor: on X11 as the launcher's timestamp, on
  // Wayland to xdg-activation. Without one, GTK asks a Wayland compositor
  // for a token of its own, which it may answer by only flagging the window.
  std::string token = std::exchange(startup_id_, {});
  if (token.empty()) token = take_activation_token();
  if (!token.empty()) {
    gtk_window_set_startup_id(GTK_WINDOW(window_), token.c_str());
  } else {
    gtk_window_present_with_time(GTK_WINDOW(window_), focus_time(window_));
  }
  gtk_widget_grab_focus(view_);
  return {};
}

Window::State MainWindow::state() const {
  HX_CHECK(is_main_thread());
  State s;
  if (window_ == nullptr) return s;
  GtkWindow* w = GTK_WINDOW(window_);
  s.visible = gtk_widget_get_visible(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  const GdkWindowState flags = gdk_window != nullptr ? gdk_window_get_state(gdk_window) : GdkWindowState{};
  s.minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0;
  s.focused = gtk_window_is_active(w);
  const char* title = gtk_window_get_title(w);
  s.title = title != nullptr ? title : "";
  gtk_window_get_size(w, &s.inner_width, &s.inner_height);
  s.scale_factor = gtk_widget_get_scale_factor(window_);
  return s;
}

}  // namespace hx::gtk
