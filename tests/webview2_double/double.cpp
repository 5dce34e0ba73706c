// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll: the
// environment, controller and view the shell creates, implemented only as
// far as the shell uses them. It writes what the shell asked of it, one
// line each, to the file named by HX_WEBVIEW2_DOUBLE_RECORD, so a test can
// check the loader, the options, the window hand-over and the navigation.
// It proves only that the shell agrees with our own declarations; whether
// those match the real runtime is what the slot test checks.

#include <windows.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "unimplemented.h"

namespace {

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "<null>";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void record(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_RECORD", path, MAX_PATH) == 0) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Completions arrive later through the caller's message loop, as the
// runtime's do: a thread timer runs them on the thread that asked.
std::deque<std::function<void()>> g_pending;

void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  while (!g_pending.empty()) {
    auto fn = std::move(g_pending.front());
    g_pending.pop_front();
    fn();
  }
}

void later(std::function<void()> fn) {
  g_pending.push_back(std::move(fn));
  SetTimer(nullptr, 0, 0, &run_pending);
}

struct View final : UnimplementedView {
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("navigate " + utf8(uri));
    return S_OK;
  }
};

struct Controller final : UnimplementedController {
  Controller() : view(new View()) {}
  ~Controller() override { view->Release(); }

  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record("bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    record("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out == nullptr) return E_POINTER;
    view->AddRef();
    *out = view;
    return S_OK;
  }

  View* view;
};

struct Environment final : UnimplementedEnvironment {
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    record(std::string("controller parent ") + (IsWindow(parent) ? "is a window" : "is not a window"));
    handler->AddRef();
    later([handler] {
      auto* controller = new Controller();
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
};

std::string option(ICoreWebView2EnvironmentOptions* options,
                   HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*get)(LPWSTR*)) {
  LPWSTR value = nullptr;
  if (FAILED((options->*get)(&value))) return "<failed>";
  std::string text = utf8(value);
  CoTaskMemFree(value);
  return text;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool first, int runtime_type, PCWSTR user_data_folder, IUnknown* environment_options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (handler == nullptr) return E_POINTER;
  // The shell must hand over an object that answers for the options
  // interface, as the runtime asks it.
  ICoreWebView2EnvironmentOptions* options = nullptr;
  std::string described = "no options";
  if (environment_options != nullptr &&
      SUCCEEDED(environment_options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions),
                                                    reinterpret_cast<void**>(&options)))) {
    described = "args=" + option(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments) +
                " language=" + option(options, &ICoreWebView2EnvironmentOptions::get_Language) +
                " target=" + option(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
    options->Release();
  }
  record(std::string("create first=") + (first ? "true" : "false") + " type=" + std::to_string(runtime_type) +
         " data=" + utf8(user_data_folder) + " " + described);
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* asked = nullptr;
  if (FAILED(handler->QueryInterface(__uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
                                     reinterpret_cast<void**>(&asked)))) {
    record("handler refused its interface");
    return E_NOINTERFACE;
  }
  later([asked] {
    auto* environment = new Environment();
    asked->Invoke(S_OK, environment);
    environment->Release();
    asked->Release();
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_live_objects.load() == 0 ? S_OK : S_FALSE;
}

// Unloading is the shell's last word: every object it was given must have
// been released by then.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    record("unloaded live=" + std::to_string(g_live_objects.load()));
  }
  return TRUE;
}
