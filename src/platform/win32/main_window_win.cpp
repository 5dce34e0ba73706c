#include "platform/win32/main_window.h"

#include <map>
#include <mutex>
#include <utility>

#include "core/guard.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "platform/win32/dpi.h"

namespace hx::win32 {

namespace {

constexpr wchar_t kClassName[] = L"hx-main-window";
// The icon resource the build links in (icons/halvex.rc); the configuration
// record's icon pixels are read from the same resource.
constexpr WORD kAppIconResource = 32512;
// outer_size() computes the frame from this style and kExStyle, so creating the window with other
// styles would give it the wrong client size.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD kExStyle = 0;

// MulDiv rounds to the nearest integer: 800 at 144 DPI gives 800 * 144 / 96 = 1200.
int scaled(int dips, UINT dpi) { return MulDiv(dips, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

Status register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return run_guarded("the main window's messages", [&] { return MainWindow::dispatch(w, m, wp, lp); });
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = load_app_icon(SM_CXICON, SM_CYICON);
  wc.hIconSm = load_app_icon(SM_CXSMICON, SM_CYSMICON);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour index plus one here, so that index 0 differs from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kClassName;
  // The class outlives a window, so a second create() in the same process finds it registered;
  // that counts as success.
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
  }
  return {};
}

}  // namespace

HICON load_app_icon(int size_metric_x, int size_metric_y) {
  // A shared icon is kept by its resource alone: a second size asked for
  // gets the first one loaded, scaled by whoever draws it. Each size is
  // loaded once on its own (the best image of the resource for it) and
  // kept for the whole run, as the window class and the tray icon use it.
  const int cx = GetSystemMetrics(size_metric_x);
  const int cy = GetSystemMetrics(size_metric_y);
  static std::mutex mutex;
  static std::map<std::pair<int, int>, ScopedIcon> loaded;
  std::lock_guard lock(mutex);
  auto& icon = loaded[{cx, cy}];
  if (!icon) {
    icon = ScopedIcon(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconResource), IMAGE_ICON, cx, cy, 0)));
  }
  return icon.get();
}

MainWindow::MainWindow(const WindowEntry& entry, Callbacks callbacks)
    : label_(entry.label),
      min_width_(entry.min_width),
      min_height_(entry.min_height),
      callbacks_(std::move(callbacks)) {}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(const WindowEntry& entry,
                                                                          Callbacks callbacks) {
  if (auto r = register_class(); !r) return std::unexpected(r.error());
  std::unique_ptr<MainWindow> self(new MainWindow(entry, std::move(callbacks)));
  // Made hidden at the default place, then sized for the DPI of the monitor
  // it landed on, then shown: the size is right from the first frame.
  HWND window = CreateWindowExW(kExStyle, kClassName, widen(entry.title).c_str(), kStyle, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                GetModuleHandleW(nullptr), self.get());
  if (window == nullptr) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
  const SIZE size = self->outer_size(entry.width, entry.height, dpi_for_window(window));
  SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (entry.visible) {
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
  }
  return self;
}

// DestroyWindow sends WM_DESTROY synchronously, so the destroyed callback can run from here, while
// the members still exist.
MainWindow::~MainWindow() { destroy(); }

void MainWindow::destroy() {
  if (window_ != nullptr) DestroyWindow(window_);  // WM_DESTROY clears window_
}

SIZE MainWindow::outer_size(int width, int height, UINT dpi) const {
  RECT rect{0, 0, scaled(width, dpi), scaled(height, dpi)};
  adjust_window_rect_for_dpi(rect, kStyle, kExStyle, dpi);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

Status MainWindow::alive_or_error() const {
  if (window_ == nullptr) return std::unexpected("the window is gone");
  return {};
}

Status MainWindow::show() {
  if (auto r = alive_or_error(); !r) return r;
  // A minimized window stays minimized: showing is not restoring.
  ShowWindow(window_, SW_SHOW);
  return {};
}

Status MainWindow::hide() {
  if (auto r = alive_or_error(); !r) return r;
  ShowWindow(window_, SW_HIDE);
  return {};
}

Status MainWindow::unminimize() {
  if (auto r = alive_or_error(); !r) return r;
  // SW_RESTORE would also shrink a maximized window to its normal size, hence the check.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  return {};
}

Status MainWindow::set_focus() {
  if (auto r = alive_or_error(); !r) return r;
  if (!SetForegroundWindow(window_)) return std::unexpected("SetForegroundWindow refused the window");
  SetFocus(window_);
  // A window that had the focus already gets no WM_SETFOCUS, while the page
  // may not hold it.
  if (callbacks_.focused) callbacks_.focused();
  return {};
}

Window::State MainWindow::state() const {
  State s;
  if (window_ == nullptr) return s;
  s.visible = IsWindowVisible(window_) != FALSE;
  s.minimized = IsIconic(window_) != FALSE;
  s.focused = GetForegroundWindow() == window_;
  const int chars = GetWindowTextLengthW(window_);
  std::wstring title(static_cast<std::size_t>(chars) + 1, L'\0');
  title.resize(static_cast<std::size_t>(GetWindowTextW(window_, title.data(), chars + 1)));
  s.title = narrow(title);
  const UINT dpi = dpi_for_window(window_);
  s.scale_factor = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  RECT client{};
  GetClientRect(window_, &client);
  s.inner_width = MulDiv(client.right - client.left, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  s.inner_height = MulDiv(client.bottom - client.top, USER_DEFAULT_SCREEN_DPI, static_cast<int>(dpi));
  return s;
}

LRESULT MainWindow::dispatch(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // window_ is set here because messages sent during CreateWindowExW already need it, before that
  // call has returned the handle.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<const CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // WM_GETMINMAXINFO arrives before WM_NCCREATE, and WM_NCDESTROY after WM_DESTROY has cleared the
  // pointer; both get default handling.
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND window = window_;
  switch (message) {
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      const SIZE min = outer_size(min_width_, min_height_, dpi_for_window(window));
      info->ptMinTrackSize = POINT{min.cx, min.cy};
      return 0;
    }
    case WM_DPICHANGED: {
      // The system's suggestion keeps the window's size in
      // device-independent pixels on the new monitor.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_SIZE: {
      RECT client{};
      GetClientRect(window, &client);
      if (callbacks_.resized) callbacks_.resized(client);
      return 0;
    }
    case WM_SETFOCUS:
      // Activation puts the focus on this window, not on the page's child
      // window, which would leave typing going nowhere.
      if (callbacks_.focused) callbacks_.focused();
      return 0;
    case WM_MOVE:
    case WM_MOVING:
      if (callbacks_.moved) callbacks_.moved();
      return DefWindowProcW(window, message, wparam, lparam);
    case WM_CLOSE:
      if (!callbacks_.close_requested || callbacks_.close_requested()) DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      if (callbacks_.destroyed) callbacks_.destroyed();
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window_ = nullptr;
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace hx::win32
