#include "platform/win32/downloads.h"

#include <commdlg.h>

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/access.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/win_text.h"
#include "platform/win32/co_task_string.h"
#include "platform/win32/com_object.h"

namespace hx::win32 {

namespace {

// A blob: address carries the origin of the page that made it.
std::string_view origin_bearing_address(std::string_view uri) {
  constexpr std::string_view kBlob = "blob:";
  if (uri.starts_with(kBlob)) uri.remove_prefix(kBlob.size());
  return uri;
}

// Why the download may not go on, or "" when it may. The runtime does not
// say which frame started it, so the address stands in for the frame: a
// download the page's own origin could not have started is refused.
std::string refusal(const Config& config, std::string_view page, std::string_view uri) {
  if (!is_page_trusted(config, "main", page)) return "страница окна не из доверенного источника";
  if (!is_page_trusted(config, "main", origin_bearing_address(uri))) return "адрес не из доверенного источника";
  return "";
}

// The save dialog, opened where the runtime would have saved the file.
std::optional<std::wstring> ask_for_path(HWND owner, const std::wstring& suggested) {
  const std::filesystem::path proposed(suggested.empty() ? std::wstring(L"download") : suggested);
  std::vector<wchar_t> file(32768, L'\0');
  const std::wstring name = proposed.filename().native();
  name.copy(file.data(), std::min(name.size(), file.size() - 1));
  const std::wstring folder = proposed.parent_path().native();
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = static_cast<DWORD>(file.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  dialog.lpstrTitle = L"Сохранить файл";
  dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetSaveFileNameW(&dialog)) return std::nullopt;
  return std::wstring(file.data());
}

}  // namespace

Status guard_downloads(ICoreWebView2* view, Host& host, const Config& config, HWND owner) {
  ComPtr<ICoreWebView2_4> view4;
  HRESULT hr = view->QueryInterface(__uuidof(ICoreWebView2_4), view4.out_void());
  if (FAILED(hr) || !view4) return std::unexpected(fmt::format("ICoreWebView2_4: {}", hresult_text(hr)));
  auto handler = make_callback<ICoreWebView2DownloadStartingEventHandler>(
      [&host, &config, owner](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) -> HRESULT {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        LPWSTR raw = nullptr;
        std::string uri;
        if (SUCCEEDED(args->get_DownloadOperation(operation.out())) && operation) {
          const HRESULT got = operation->get_Uri(&raw);
          uri = take_co_string(got, raw);
        }
        raw = nullptr;
        const HRESULT source = sender != nullptr ? sender->get_Source(&raw) : E_POINTER;
        const std::string page = take_co_string(source, raw);
        if (const std::string why = refusal(config, page, uri); !why.empty()) {
          log_line(fmt::format("[downloads] загрузка отклонена ({}): {}", why, log_text(uri)));
          return args->put_Cancel(TRUE);
        }
        // The dialog runs its own message loop; the runtime waits on the
        // deferral instead of inside this handler.
        raw = nullptr;
        const HRESULT path = args->get_ResultFilePath(&raw);
        std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(raw, &CoTaskMemFree);
        std::wstring suggested = SUCCEEDED(path) && raw != nullptr ? std::wstring(raw) : std::wstring();
        ComPtr<ICoreWebView2Deferral> deferral;
        if (FAILED(args->GetDeferral(deferral.out())) || !deferral) return args->put_Cancel(TRUE);
        args->AddRef();
        ComPtr<ICoreWebView2DownloadStartingEventArgs> held(args);
        host.post_main([owner, held = std::move(held), deferral = std::move(deferral),
                        suggested = std::move(suggested)]() mutable {
          if (auto chosen = ask_for_path(owner, suggested)) {
            held->put_ResultFilePath(chosen->c_str());
            // The dialog already asked; the runtime's own download bubble
            // would only repeat it.
            held->put_Handled(TRUE);
          } else {
            held->put_Cancel(TRUE);
          }
          deferral->Complete();
        });
        return S_OK;
      });
  EventRegistrationToken token{};
  hr = view4->add_DownloadStarting(handler.get(), &token);
  if (FAILED(hr)) return std::unexpected(fmt::format("add_DownloadStarting: {}", hresult_text(hr)));
  return {};
}

}  // namespace hx::win32
