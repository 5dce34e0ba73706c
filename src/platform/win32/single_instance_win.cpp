#include "platform/win32/single_instance.h"

#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <cwchar>
#include <thread>

#include "core/guard.h"
#include "core/log.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "host/restart_handoff.h"

namespace hx::win32 {

namespace {

// Marks a WM_COPYDATA as one of our hand-overs ("HXSI").
constexpr ULONG_PTR kHandOverTag = 0x49535848;
// How long a second launch looks for the first one's window: the first may
// hold the mutex a moment before its window exists.
constexpr auto kFindWindowFor = std::chrono::seconds(5);

std::vector<std::string> own_arguments() {
  int count = 0;
  std::unique_ptr<LPWSTR, decltype(&LocalFree)> argv(CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
  std::vector<std::string> args;
  for (int i = 0; argv && i < count; ++i) args.push_back(narrow(argv.get()[i]));
  return args;
}

std::string own_folder() {
  std::error_code ec;
  const auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : narrow(cwd.native());
}

void hand_over(const std::wstring& window_class) {
  HWND first = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + kFindWindowFor;
  while ((first = FindWindowW(window_class.c_str(), nullptr)) == nullptr &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (first == nullptr) {
    log_line("[single-instance] у работающего экземпляра нет окна для передачи запуска");
    return;
  }
  DWORD pid = 0;
  GetWindowThreadProcessId(first, &pid);
  // The running instance brings its window forward; Windows lets it only
  // when the process in the foreground (this one) allows it.
  AllowSetForegroundWindow(pid);
  const std::string body = gtk::encode_instance_message({own_arguments(), own_folder(), {}});
  COPYDATASTRUCT data{kHandOverTag, static_cast<DWORD>(body.size()), const_cast<char*>(body.data())};
  DWORD_PTR result = 0;
  // A running instance of a higher integrity level that did not let the
  // hand-over through fails here with ERROR_ACCESS_DENIED.
  if (!SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000,
                           &result)) {
    log_line("[single-instance] передача запуска не удалась: " + win32_error_text(GetLastError()));
  }
}

// A restart: the instance this one replaces ends right after starting it.
// Waiting for it to go (its guard with it) beats handing over to a process
// that is going away; the variable is not passed on.
void wait_for_replaced_instance() {
  const std::wstring name = widen(kRestartVariable);
  wchar_t value[32] = {};
  const DWORD n = GetEnvironmentVariableW(name.c_str(), value, 32);
  if (n == 0 || n >= 32) return;
  SetEnvironmentVariableW(name.c_str(), nullptr);
  const DWORD pid = static_cast<DWORD>(wcstoul(value, nullptr, 10));
  UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, pid));
  if (process) WaitForSingleObject(process.get(), 10000);
}

}  // namespace

SingleInstance::SingleInstance(UniqueHandle mutex, std::wstring window_class)
    : mutex_(std::move(mutex)), window_class_(std::move(window_class)) {}

SingleInstance::~SingleInstance() {
  if (window_ != nullptr) DestroyWindow(window_);
}

std::expected<std::unique_ptr<SingleInstance>, std::string> SingleInstance::acquire(const std::string& identifier) {
  // Local\: one instance per user session, as the running shell is.
  wait_for_replaced_instance();
  const std::wstring name = widen("Local\\" + identifier + ".single-instance");
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, name.c_str()));
  const DWORD error = GetLastError();
  if (!mutex) return std::unexpected("CreateMutexW: " + win32_error_text(error));
  const std::wstring window_class = widen(identifier + ".instance");
  if (error == ERROR_ALREADY_EXISTS) {
    hand_over(window_class);
    return nullptr;
  }
  return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(mutex), window_class));
}

Status SingleInstance::listen(Receiver receiver) {
  receiver_ = std::move(receiver);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &SingleInstance::window_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = window_class_.c_str();
  if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("RegisterClassExW: " + win32_error_text(GetLastError()));
  }
  // Never shown: WS_POPUP without WS_VISIBLE, and no task-bar button.
  window_ = CreateWindowExW(WS_EX_TOOLWINDOW, window_class_.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) return std::unexpected("CreateWindowExW: " + win32_error_text(GetLastError()));
  // Run as administrator, this instance would not hear a normal second
  // launch: the system drops WM_COPYDATA from a lower integrity level unless
  // the window lets it through. Only this window does, and it takes only
  // our tagged, length-checked hand-overs.
  if (!ChangeWindowMessageFilterEx(window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr)) {
    log_line("[single-instance] ChangeWindowMessageFilterEx: " + win32_error_text(GetLastError()));
  }
  return {};
}

LRESULT CALLBACK SingleInstance::window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return run_guarded("the single-instance window", [&]() -> LRESULT {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data == nullptr || data->dwData != kHandOverTag || data->cbData < 4) return FALSE;
      const std::string_view bytes(static_cast<const char*>(data->lpData), data->cbData);
      auto length = gtk::decode_instance_length(bytes.substr(0, 4));
      if (!length || *length != bytes.size() - 4) return FALSE;
      auto decoded = gtk::decode_instance_body(bytes.substr(4));
      if (!decoded) return FALSE;
      if (self->receiver_) self->receiver_(std::move(*decoded));
      return TRUE;
    }
    if (message == WM_DESTROY && self != nullptr) self->window_ = nullptr;
    return DefWindowProcW(window, message, wparam, lparam);
  });
}

}  // namespace hx::win32
