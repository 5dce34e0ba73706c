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
#include <memory>
#include <map>
#include <vector>
#include <functional>
#include <string>
#include <cwchar>

#include "event_args.h"
#include "unimplemented.h"

namespace {

using namespace hx_double;

// A length of -1 makes the call count the terminator too, so "ab" gives n = 3 and a string of 2.
// An empty text gives n = 1 and a failed conversion n = 0; both skip the second call and return an
// empty string. Null gets a text of its own, so the record tells it from an empty string.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "<null>";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Without the variable nothing is written and the double works on silently. The file is opened and
// closed for each line, so a line is out of the stream's buffer before the next step runs, and
// append mode keeps what earlier calls wrote. Binary mode leaves the line end a bare "\n".
void record(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_RECORD", path, MAX_PATH) == 0) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Whether the test asked the stand-in to fail at `step`
// (HX_WEBVIEW2_DOUBLE_FAIL), the way a damaged runtime or an unwritable
// data folder does.
bool failing(const wchar_t* step) {
  wchar_t asked[64] = {};
  if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_FAIL", asked, 64) == 0) return false;
  return std::wcscmp(asked, step) == 0;
}

// What the shell asks of the page's window (focus, the parent's moves) goes
// to the file HX_WEBVIEW2_DOUBLE_WINDOW_RECORD names: it comes with every
// activation and move, in no fixed place among the calls recorded above.
void record_window(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_WINDOW_RECORD", path, MAX_PATH) == 0) return;
  if (FILE* f = _wfopen(path, L"ab")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

// Completions arrive later through the caller's message loop, as the
// runtime's do: a thread timer runs them on the thread that asked.
std::deque<std::function<void()>> g_pending;
// One timer at a time: a second one would run what is queued meanwhile
// before the turn is over, ahead of what the shell's threads post back.
UINT_PTR g_timer = 0;

void CALLBACK run_pending(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_timer = 0;
  // What these queue runs at the next timer, after the messages posted meanwhile.
  std::deque<std::function<void()>> due;
  due.swap(g_pending);
  for (auto& fn : due) fn();
}

// A reference a queued completion holds: given back when the completion has
// run, or when it is dropped unrun because the shell's loop ended first.
template <typename T>
std::shared_ptr<T> keep(T* object) {
  object->AddRef();
  return std::shared_ptr<T>(object, [](T* o) { o->Release(); });
}

void later(std::function<void()> fn) {
  g_pending.push_back(std::move(fn));
  if (g_timer == 0) g_timer = SetTimer(nullptr, 0, 0, &run_pending);
}

// One handler slot of an event: the double keeps the last one added.
template <typename Handler>
struct Slot {
  ~Slot() { reset(); }
  // Holds one reference for as long as the handler sits in the slot. With a single slot every
  // registration gets the token 1, and a second add lets go of the first handler. On a null
  // argument the earlier handler stays in place.
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    if (h == nullptr || token == nullptr) return E_POINTER;
    reset();
    h->AddRef();
    handler = h;
    token->value = 1;
    return S_OK;
  }
  // Leaves the slot empty, so a second reset, or the destructor after a reset, releases nothing
  // twice.
  void reset() {
    if (handler != nullptr) handler->Release();
    handler = nullptr;
  }
  Handler* handler = nullptr;
};

// The events are played once per process: a view made again after the
// browser process "exited" only navigates.
bool g_played = false;

// The page token in a bridge script: the 48 characters before the
// transport, in the call the shell appends to the script.
std::string token_of(const std::string& script) {
  // The last match counts, since the call is appended after the script's own text. The match
  // begins at the quote that closes the token: found at 100, it yields the characters 52 to 99.
  // With no match, or fewer than 48 characters before it, the result is empty.
  const auto transport = script.rfind("\", \"webview2\"");
  if (transport == std::string::npos || transport < 48) return "";
  return script.substr(transport - 48, 48);
}

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// replaced again: "a$TOKENb" with "XY" becomes "aXYb" and the next search starts at 3. The pattern
// must not be empty, as it would match without end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What the shell set in the view's settings, as the line "settings" reports
// it ("unset" for what it left alone).
struct SettingsState {
  std::string accelerators = "unset";
  std::string dev_tools = "unset";
};

struct Settings final : UnimplementedSettings {
  explicit Settings(std::shared_ptr<SettingsState> s) : state(std::move(s)) {}
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) override {
    state->accelerators = std::to_string(value);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override {
    state->dev_tools = std::to_string(value);
    return S_OK;
  }
  std::shared_ptr<SettingsState> state;
};

struct View final : UnimplementedView {
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new Settings(settings);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return content_loading.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record("navigate " + utf8(uri));
    source = uri != nullptr ? uri : L"";
    commit();
    if (!g_played) {
      g_played = true;
      later([self = keep(this)] { self->play(); });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return copy_out(source, out); }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record("reload");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return permission.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return failed.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return message.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    message.reset();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return resource.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR const uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT const context) override {
    filters.push_back(utf8(uri) + " " + std::to_string(static_cast<int>(context)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return download.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    record("post " + utf8(json));
    return S_OK;
  }
  // As the runtime's: the script is in place only once the completion
  // arrives on a later turn of the message loop; documents created before
  // that do not run it.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    if (script == nullptr || handler == nullptr) return E_POINTER;
    const long number = ++last_script;
    later([self = keep(this), handler = keep(handler), number, text = utf8(script)] {
      self->scripts[number] = text;
      handler->Invoke(S_OK, std::to_wstring(number).c_str());
    });
    return S_OK;
  }

  // The runtime commits a new top document: ContentLoading is raised
  // before anything of the document runs, then its scripts run.
  void commit() {
    if (content_loading.handler != nullptr) {
      auto* args = new ContentLoadingArgs(++navigations);
      content_loading.handler->Invoke(this, args);
      args->Release();
    }
    new_document();
  }

  // A new top document: it runs the scripts in place now, and the first of
  // them that defines the bridge gives it its token.
  void new_document() {
    previous_token = document_token;
    document_scripts = scripts.size();
    document_token = scripts.empty() ? "" : token_of(scripts.begin()->second);
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    return id != nullptr && scripts.erase(std::wcstol(id, nullptr, 10)) == 1 ? S_OK : E_INVALIDARG;
  }

  // Raises the events listed in the file HX_WEBVIEW2_DOUBLE_PLAY names, one
  // per line: "navigation <uri>", "new-window <uri>", "new-window-script
  // <uri>", "permission <kind> <uri>", "process-failed <kind>" and the
  // others below; records how the shell answered each.
  // A line "settings" records what the shell set in the view's settings.
  // A line "wait" plays the rest on a later turn of the message loop, once
  // what the shell posted to itself meanwhile has run (timers come last).
  void play() {
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_PLAY", path, MAX_PATH) == 0) return;
    FILE* f = _wfopen(path, L"rb");
    if (f == nullptr) return;
    std::vector<std::string> lines;
    char buf[1024];
    while (std::fgets(buf, sizeof buf, f) != nullptr) {
      std::string line(buf);
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      lines.push_back(std::move(line));
    }
    std::fclose(f);
    play_from(std::move(lines), 0);
  }

  void play_from(std::vector<std::string> lines, std::size_t next) {
    for (; next < lines.size(); ++next) {
      if (lines[next] == "wait") {
        later([self = keep(this), lines = std::move(lines), next]() mutable {
          self->play_from(std::move(lines), next + 1);
        });
        return;
      }
      raise(lines[next]);
    }
    record("played");
  }

  void raise(const std::string& line) {
    const auto space = line.find(' ');
    const std::string what = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (what == "navigation" && navigation.handler != nullptr) {
      auto* args = new NavigationArgs(wide(rest));
      const HRESULT hr = navigation.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr) + " cancel=" + std::to_string(args->cancel));
      args->Release();
    } else if (what == "navigate" && navigation.handler != nullptr) {
      // "navigate <uri>": the page moves there unless the shell cancels; the
      // new document shows that address and holds the newest script.
      auto* args = new NavigationArgs(wide(rest));
      const HRESULT hr = navigation.handler->Invoke(this, args);
      if (!args->cancel) {
        source = wide(rest);
        commit();
      }
      record(line + " -> hr=" + std::to_string(hr) + " cancel=" + std::to_string(args->cancel));
      args->Release();
    } else if (what == "navigation-start" && navigation.handler != nullptr) {
      // "navigation-start <uri>": the navigation goes ahead (unless the
      // shell cancels) but its document is not there yet; "commit" brings it.
      auto* args = new NavigationArgs(wide(rest));
      const HRESULT hr = navigation.handler->Invoke(this, args);
      if (!args->cancel) pending_source = wide(rest);
      record(line + " -> hr=" + std::to_string(hr) + " cancel=" + std::to_string(args->cancel));
      args->Release();
    } else if (what == "commit") {
      if (!pending_source.empty()) source = pending_source;
      pending_source.clear();
      commit();
      record(line);
    } else if ((what == "new-window" || what == "new-window-script") && new_window.handler != nullptr) {
      // "new-window-script": asked for by a script without the user's gesture.
      auto* args = new NewWindowArgs(wide(rest), what == "new-window");
      const HRESULT hr = new_window.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr) + " handled=" + std::to_string(args->handled) +
             " window=" + (args->given_window ? "given" : "none"));
      args->Release();
    } else if (what == "permission" && permission.handler != nullptr) {
      const auto cut = rest.find(' ');
      auto* args = new PermissionArgs(std::stoi(rest.substr(0, cut)), wide(rest.substr(cut + 1)));
      const HRESULT hr = permission.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr) + " state=" + std::to_string(static_cast<int>(args->state)) +
             " saves=" + std::to_string(args->saves_in_profile));
      args->Release();
    } else if (what == "message" && message.handler != nullptr) {
      // "message <source> <text>": $TOKEN in the text stands for the token
      // the current document's script holds, $PREVTOKEN for the one the
      // document before held, $LONG for 5 MiB of "x", $DEEP for arrays
      // nested 100000 deep.
      const auto cut = rest.find(' ');
      std::string text = replace_all(rest.substr(cut + 1), "$PREVTOKEN", previous_token);
      text = replace_all(std::move(text), "$TOKEN", document_token);
      text = replace_all(std::move(text), "$LONG", std::string(5 * 1024 * 1024, 'x'));
      text = replace_all(std::move(text), "$DEEP", std::string(100000, '[') + std::string(100000, ']'));
      auto* args = new WebMessageArgs(wide(rest.substr(0, cut)), wide(text));
      const HRESULT hr = message.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr));
      args->Release();
    } else if (what == "resource" && resource.handler != nullptr) {
      bool filtered = false;
      for (const auto& f : filters) filtered |= rest.rfind(f.substr(0, f.find('*')), 0) == 0;
      auto* args = new ResourceArgs(wide(rest));
      const HRESULT hr = filtered ? resource.handler->Invoke(this, args) : S_OK;
      std::string answer = "none";
      if (args->response != nullptr) {
        auto* response = static_cast<ResourceResponse*>(args->response);
        answer = "status=" + std::to_string(response->status) + " reason=" + utf8(response->reason.c_str()) +
                 " headers=" + utf8(response->headers.c_str()) + " body=" + response->body();
      }
      record(line + " -> hr=" + std::to_string(hr) + " " + answer);
      args->Release();
    } else if (what == "download" && download.handler != nullptr) {
      auto* args = new DownloadArgs(wide(rest));
      const HRESULT hr = download.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr) + " cancel=" + std::to_string(args->cancel));
      args->Release();
    } else if (what == "document") {
      // A new document of the same address (a reload).
      commit();
      record(line);
    } else if (what == "settings") {
      record(line + " browser-accelerators=" + settings->accelerators + " dev-tools=" + settings->dev_tools);
    } else if (what == "scripts") {
      record(line + " " + std::to_string(scripts.size()));
    } else if (what == "document-scripts") {
      // How many scripts the current document ran.
      record(line + " " + std::to_string(document_scripts));
    } else if (what == "process-failed" && failed.handler != nullptr) {
      auto* args = new ProcessFailedArgs(std::stoi(rest));
      const HRESULT hr = failed.handler->Invoke(this, args);
      record(line + " -> hr=" + std::to_string(hr));
      args->Release();
    } else {
      record(line + " -> no handler");
    }
  }

  std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>();
  std::wstring source;
  std::wstring pending_source;  // of a navigation gone ahead, until it commits
  UINT64 navigations = 0;
  std::string document_token;
  std::string previous_token;
  std::size_t document_scripts = 0;
  std::map<long, std::string> scripts;  // id -> source, oldest first
  long last_script = 0;
  std::vector<std::string> filters;
  Slot<ICoreWebView2NavigationStartingEventHandler> navigation;
  Slot<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Slot<ICoreWebView2PermissionRequestedEventHandler> permission;
  Slot<ICoreWebView2ProcessFailedEventHandler> failed;
  Slot<ICoreWebView2WebMessageReceivedEventHandler> message;
  Slot<ICoreWebView2WebResourceRequestedEventHandler> resource;
  Slot<ICoreWebView2DownloadStartingEventHandler> download;
};

// The runtime shows the page in a child window of its own inside the
// parent; keys reach the page only while that child has the focus.
HWND make_view_window(HWND parent) {
  static const ATOM registered = [] {
    WNDCLASSW c{};
    c.lpfnWndProc = DefWindowProcW;
    c.hInstance = GetModuleHandleW(nullptr);
    c.lpszClassName = L"hx-double-view";
    return RegisterClassW(&c);
  }();
  if (registered == 0 || !IsWindow(parent)) return nullptr;
  return CreateWindowExW(0, L"hx-double-view", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

struct Controller final : UnimplementedController {
  explicit Controller(HWND parent) : view(new View()), child(make_view_window(parent)) {}
  ~Controller() override {
    if (child != nullptr && IsWindow(child)) DestroyWindow(child);
    view->Release();
  }

  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
    record_window("move-focus " + std::to_string(static_cast<int>(reason)));
    if (child != nullptr) SetFocus(child);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    record_window("parent-moved");
    return S_OK;
  }

  // Records the size and not the position: left 10, top 20, right 810, bottom 620 gives "bounds
  // 800x600".
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    record("bounds " + std::to_string(bounds.right - bounds.left) + "x" + std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  // Releases nothing. The handlers stay in their slots until the view itself is destroyed.
  HRESULT STDMETHODCALLTYPE Close() override {
    record("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    if (out == nullptr) return E_POINTER;
    // The caller gets a reference of its own, besides the one the controller keeps.
    view->AddRef();
    *out = view;
    return S_OK;
  }

  View* view;
  HWND child;
};

struct Environment final : UnimplementedEnvironment {
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new ResourceResponse(content, status, reason != nullptr ? reason : L"", headers != nullptr ? headers : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    if (handler == nullptr) return E_POINTER;
    record(std::string("controller parent ") + (IsWindow(parent) ? "is a window" : "is not a window"));
    handler->AddRef();
    if (failing(L"controller")) {
      later([handler] {
        handler->Invoke(E_FAIL, nullptr);
        handler->Release();
      });
      return S_OK;
    }
    later([handler, parent] {
      auto* controller = new Controller(parent);
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
};

// Reads one string option through a pointer to its getter. "<failed>" means the getter returned an
// error, "<null>" that it succeeded without a string; an empty string stays empty. The text is
// copied before the getter's memory is freed.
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
  // The custom schemes the shell registers, as "name(secure,authority,N origins)".
  ICoreWebView2EnvironmentOptions4* options4 = nullptr;
  if (environment_options != nullptr &&
      SUCCEEDED(environment_options->QueryInterface(__uuidof(ICoreWebView2EnvironmentOptions4),
                                                    reinterpret_cast<void**>(&options4)))) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    if (SUCCEEDED(options4->GetCustomSchemeRegistrations(&count, &schemes))) {
      described += " schemes=";
      for (UINT32 i = 0; i < count; ++i) {
        LPWSTR name = nullptr;
        BOOL secure = FALSE;
        BOOL authority = FALSE;
        UINT32 origins = 0;
        LPWSTR* listed = nullptr;
        schemes[i]->get_SchemeName(&name);
        schemes[i]->get_TreatAsSecure(&secure);
        schemes[i]->get_HasAuthorityComponent(&authority);
        if (SUCCEEDED(schemes[i]->GetAllowedOrigins(&origins, &listed))) {
          for (UINT32 k = 0; k < origins; ++k) CoTaskMemFree(listed[k]);
          CoTaskMemFree(listed);
        }
        described += utf8(name) + "(" + (secure ? "secure" : "insecure") + "," +
                     (authority ? "authority" : "no-authority") + "," + std::to_string(origins) + " origins)";
        CoTaskMemFree(name);
        schemes[i]->Release();
      }
      CoTaskMemFree(schemes);
    }
    options4->Release();
  }
  record(std::string("create first=") + (first ? "true" : "false") + " type=" + std::to_string(runtime_type) +
         " data=" + utf8(user_data_folder) + " " + described);
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* asked = nullptr;
  if (FAILED(handler->QueryInterface(__uuidof(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler),
                                     reinterpret_cast<void**>(&asked)))) {
    record("handler refused its interface");
    return E_NOINTERFACE;
  }
  if (failing(L"environment-call")) {
    asked->Release();
    return E_ACCESSDENIED;
  }
  if (failing(L"environment")) {
    later([asked] {
      asked->Invoke(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), nullptr);
      asked->Release();
    });
    return S_OK;
  }
  later([asked] {
    auto* environment = new Environment();
    asked->Invoke(S_OK, environment);
    environment->Release();
    asked->Release();
  });
  return S_OK;
}

// Says yes only when no DoubleObject is left, counting the double's own references as well as the
// shell's.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_live_objects.load() == 0 ? S_OK : S_FALSE;
}

// Unloading is the shell's last word: every object it was given must have
// been released by then.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH) {
    // Completions still queued when the shell's loop ended would never have
    // run; what they hold is the stand-in's own, not the shell's to release.
    std::deque<std::function<void()>> never_run;
    never_run.swap(g_pending);
    never_run.clear();
    record("unloaded live=" + std::to_string(g_live_objects.load()));
    if (g_live_objects.load() != 0) record("alive at unload: " + LiveObject::kinds());
    // How the stand-in went: freed while the process lived on, or with the
    // process's end, which the real runtime's own threads need (a test
    // that asks is told apart from the record above).
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_DETACH", path, MAX_PATH) != 0) {
      if (FILE* f = _wfopen(path, L"ab")) {
        const std::string line = std::string(reserved == nullptr ? "freed" : "process exit") +
                                 " live=" + std::to_string(g_live_objects.load()) + "\n";
        std::fputs(line.c_str(), f);
        std::fclose(f);
      }
    }
  }
  return TRUE;
}
