#pragma once

// The main window: a top-level Win32 window made from the configuration's
// window entry, sized in device-independent pixels for the monitor it is on
// (per-monitor DPI), with the executable's icon. It hosts the WebView2
// controller, whose bounds follow the client area. Main thread only.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "core/config.h"
#include "host/host.h"

namespace hx::win32 {

class MainWindow final : public Window {
 public:
  struct Callbacks {
    // The user asked to close; true lets the window be destroyed.
    std::function<bool()> close_requested;
    // The window is being destroyed (WM_DESTROY).
    std::function<void()> destroyed;
    // The client area changed size; the rectangle is in physical pixels.
    std::function<void(const RECT&)> resized;
    // The window took the keyboard focus (activated, or set_focus): what it
    // hosts in a window of its own takes it over.
    std::function<void()> focused;
    // The window moves on the screen (popups of what it hosts follow it).
    std::function<void()> moved;
  };

  static std::expected<std::unique_ptr<MainWindow>, std::string> create(const WindowEntry& entry,
                                                                        Callbacks callbacks);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND handle() const { return window_; }
  bool alive() const { return window_ != nullptr; }
  void destroy();

  // --- Window ---
  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  State state() const override;

  // The window procedure's body (called through the class's guarded
  // procedure).
  static LRESULT dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  MainWindow(const WindowEntry& entry, Callbacks callbacks);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);
  // The window rectangle's size for a client area of `width` x `height`
  // device-independent pixels at `dpi`.
  SIZE outer_size(int width, int height, UINT dpi) const;
  Status alive_or_error() const;

  std::string label_;
  int min_width_ = 0;
  int min_height_ = 0;
  Callbacks callbacks_;
  HWND window_ = nullptr;
};

// The executable's application icon in the size the two metrics give (the
// window's title bar, the task bar, the tray), loaded once per size and
// owned here for the whole run; null where the resource is missing.
HICON load_app_icon(int size_metric_x, int size_metric_y);

}  // namespace hx::win32
