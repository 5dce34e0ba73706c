#pragma once

#include <functional>
#include <optional>
#include <string>

#include "host/host.h"
#include "core/config.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

// The one main window: a GtkWindow holding the web view.
class MainWindow final : public Window {
 public:
  struct Callbacks {
    // A close request (close button, Alt+F4, the window manager): true lets
    // the window close.
    std::function<bool()> close_requested;
    // The window and its web view are gone.
    std::function<void()> destroyed;
    // The first frame after the display server mapped the window has been
    // painted: the user sees it. Once.
    std::function<void()> first_painted;
  };

  MainWindow(const WindowEntry& entry, const std::optional<IconImage>& icon, WebKitWebView* view,
             Callbacks callbacks);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  // Brings the window to the front with the keyboard focus. A minimized
  // window stays minimized: only the focus inside it moves.
  Status set_focus() override;
  State state() const override;

  bool alive() const { return window_ != nullptr; }
  void destroy();
  // A later launch's startup-notification id: the next focus request uses
  // it so the window manager lets the window come forward.
  void set_startup_id(std::string id) { startup_id_ = std::move(id); }

 private:
  static int on_delete(GtkWidget* widget, void* event, void* self);
  static void on_destroy(GtkWidget* widget, void* self);
  static int on_map_event(GtkWidget* widget, void* event, void* self);
  static void on_after_paint(void* clock, void* self);
  void stop_watching_paint();
  Status check_alive() const;

  std::string label_;
  GtkWidget* window_ = nullptr;  // a toplevel: GTK owns it until destroyed
  GtkWidget* view_ = nullptr;
  Callbacks callbacks_;
  std::string startup_id_;
  bool restoring_ = false;
  // The frame clock watched for the first paint, until it comes.
  void* paint_clock_ = nullptr;
  unsigned long paint_handler_ = 0;
};

}  // namespace hx::gtk
