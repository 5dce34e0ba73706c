/*
 * Turns one-line descriptions such as "Title|ff0000|400x300|40,40|tool" into real top-level
 * windows filled with a single colour. Each description is parsed into a plan, and the window made
 * from it carries its brush in GWLP_USERDATA, where the window procedure finds it for painting and
 * printing and frees it on destruction. The windows belong to the calling thread, so that thread
 * has to dispatch messages for them to answer later paint or print requests.
 */
#include "test_window_maker.h"

#include <cstdio>
#include <cwchar>
#include <mutex>

namespace hx::test {

namespace {

struct WindowPlan {
  std::wstring title;
  COLORREF colour = RGB(0, 0, 0);
  int width = 200;
  int height = 150;
  int x = 0;
  int y = 0;
  std::wstring styles;
  // A substring search, so the styles need no particular separator, but a style name contained in
  // another word would match too.
  bool has(const wchar_t* style) const { return styles.find(style) != std::wstring::npos; }
};

std::vector<std::wstring> split(const std::wstring& text, wchar_t separator) {
  // Starts with one empty part, so even an empty text gives a fields[0]; "a||b" gives three parts,
  // the middle one empty.
  std::vector<std::wstring> parts(1);
  for (wchar_t c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  return parts;
}

std::wstring unescape(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (text[i] != L'\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const wchar_t next = text[++i];
    out += next == L'n' ? L'\n' : next == L't' ? L'\t' : next == L'r' ? L'\r' : next;
  }
  return out;
}

WindowPlan parse(const std::wstring& arg) {
  const auto fields = split(arg, L'|');
  WindowPlan plan;
  // Unescaping comes after the split, so a backslash does not keep a bar inside the title.
  plan.title = unescape(fields[0]);
  if (fields.size() > 1) {
    const unsigned long rgb = std::wcstoul(fields[1].c_str(), nullptr, 16);
    // COLORREF holds red in its low byte, so the rrggbb number is taken apart: ff8000 becomes
    // RGB(255, 128, 0).
    plan.colour = RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
  }
  // A field that does not match leaves the defaults: "300" alone sets the width and keeps height
  // 150.
  if (fields.size() > 2) std::swscanf(fields[2].c_str(), L"%dx%d", &plan.width, &plan.height);
  if (fields.size() > 3) std::swscanf(fields[3].c_str(), L"%d,%d", &plan.x, &plan.y);
  if (fields.size() > 4) plan.styles = fields[4];
  return plan;
}

constexpr wchar_t kClassName[] = L"HxTestWindow";

struct WindowData {
  HBRUSH brush = nullptr;
  bool prints = true;
};

void fill(HWND window, HDC dc) {
  const auto* data = reinterpret_cast<const WindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  RECT client{};
  GetClientRect(window, &client);
  if (data != nullptr) FillRect(dc, &client, data->brush);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Claims the background is erased; WM_PAINT fills the whole client area itself.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      fill(window, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      const auto* data = reinterpret_cast<const WindowData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // With "noprint" the caller's device context is left untouched, though the window still
      // paints on screen.
      if (data != nullptr && data->prints) fill(window, reinterpret_cast<HDC>(wparam));
      return 0;
    }
    case WM_NCDESTROY: {
      // Clearing the pointer as it is taken means the data is freed once and a later fill finds
      // null.
      auto* data = reinterpret_cast<WindowData*>(SetWindowLongPtrW(window, GWLP_USERDATA, 0));
      if (data != nullptr) {
        DeleteObject(data->brush);
        delete data;
      }
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

std::vector<HWND> make_test_windows(const std::vector<std::wstring>& descriptions) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSW cls{};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.lpszClassName = kClassName;
    RegisterClassW(&cls);
  });
  std::vector<HWND> windows;
  for (const std::wstring& description : descriptions) {
    const WindowPlan plan = parse(description);
    DWORD ex = 0;
    if (plan.has(L"tool")) ex |= WS_EX_TOOLWINDOW;
    if (plan.has(L"noactivate")) ex |= WS_EX_NOACTIVATE;
    if (plan.has(L"appwindow")) ex |= WS_EX_APPWINDOW;
    HWND owner = plan.has(L"owned") && !windows.empty() ? windows.front() : nullptr;
    // The window's own until it is destroyed.
    auto* data = new WindowData{CreateSolidBrush(plan.colour), !plan.has(L"noprint")};
    HWND window = CreateWindowExW(ex, kClassName, plan.title.c_str(), WS_OVERLAPPEDWINDOW, plan.x, plan.y, plan.width,
                                  plan.height, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
      // The data was never attached to a window here, so WM_NCDESTROY cannot have freed it.
      DeleteObject(data->brush);
      delete data;
    } else {
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(data));
      if (!plan.has(L"hidden")) {
        ShowWindow(window, plan.has(L"minimized") ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
        // Paints at once, without waiting for a message loop.
        UpdateWindow(window);
      }
    }
    // A failed window is kept as null, so results stay in step with the descriptions.
    windows.push_back(window);
  }
  return windows;
}

}  // namespace hx::test
