#include "platform/gtk/gtk_window.h"

#include <gdk/gdkx.h>
#include <cstdlib>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
// Xlib defines Status as a macro; here it must name the shell's type.
#undef Status

#include "core/guard.h"
#include "core/crash.h"
#include "core/thread_name.h"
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

// The first frame the toplevel's clock finishes painting after it is
// mapped: on X11 that is when its pixels have gone to the server. Each
// handler runs once.
void on_after_paint(GdkFrameClock* clock, gpointer) {
  trace_startup("first paint");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(&on_after_paint), nullptr);
}

void on_first_map(GtkWidget* window, gpointer) {
  g_signal_handlers_disconnect_by_func(window, reinterpret_cast<gpointer>(&on_first_map), nullptr);
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(window)) {
    g_signal_connect(clock, "after-paint", G_CALLBACK(&on_after_paint), nullptr);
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
  gtk_widget_show(view_);
  if (std::getenv("HX_STARTUP_TRACE") != nullptr) g_signal_connect(window_, "map", G_CALLBACK(&on_first_map), nullptr);
  if (entry.visible) gtk_widget_show(window_);
}

MainWindow::~MainWindow() { destroy(); }

void MainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(window_);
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
  if (!startup_id_.empty()) {
    // Presents the window with the launcher's timestamp.
    gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id_.c_str());
    startup_id_.clear();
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
