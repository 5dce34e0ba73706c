#include "platform/win32/local_content.h"

#include <shlwapi.h>

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"
#include "core/url.h"
#include "core/win_text.h"
#include "platform/win32/co_task_string.h"
#include "platform/win32/com_object.h"

namespace hx::win32 {

namespace {

// The path of `address` when it lies under the local origin, "/" for the
// origin itself; nothing for any other address.
std::optional<std::string> local_path(std::string_view address, const Url& origin) {
  auto url = parse_url(address);
  if (!url || url->scheme != origin.scheme || !url->host || !origin.host || url->host->text != origin.host->text ||
      url->port != origin.port) {
    return std::nullopt;
  }
  std::string path = url->pathname();
  if (path.empty()) return std::string(1, '/');
  return path;
}

HRESULT respond(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                const std::optional<LocalFile>& file) {
  ComPtr<ICoreWebView2WebResourceResponse> response;
  HRESULT hr = S_OK;
  if (file) {
    // SHCreateMemStream copies the bytes, so the stream owns what it serves.
    ComPtr<IStream> stream(SHCreateMemStream(file->bytes.data(), static_cast<UINT>(file->bytes.size())));
    if (!stream) return E_OUTOFMEMORY;
    const std::wstring headers = widen(fmt::format("Content-Type: {}", file->mime_type));
    hr = environment->CreateWebResourceResponse(stream.get(), 200, L"OK", headers.c_str(), response.out());
  } else {
    hr = environment->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.out());
  }
  // A call that reports success but leaves no response becomes E_POINTER, so put_Response is never
  // given null.
  if (FAILED(hr) || !response) return FAILED(hr) ? hr : E_POINTER;
  return args->put_Response(response.get());
}

}  // namespace

Status serve_local_content(ICoreWebView2* view, ICoreWebView2Environment* environment, const Config& config,
                           LocalContent content) {
  auto local = parse_url(config.access.local_origin);
  if (!local) return std::unexpected("local origin " + config.access.local_origin + " does not parse");
  const std::wstring filter = widen(config.access.local_origin + "/*");
  HRESULT hr = view->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return std::unexpected(fmt::format("AddWebResourceRequestedFilter: {}", hresult_text(hr)));
  auto handler = make_callback<ICoreWebView2WebResourceRequestedEventHandler>(
      [environment, origin = *local, files = std::move(content)](
          ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.out())) || !request) return S_OK;
        LPWSTR raw = nullptr;
        const HRESULT got = request->get_Uri(&raw);
        const auto path = local_path(take_co_string(got, raw), origin);
        // The filter may pass more than the origin; the rest goes to the network.
        if (!path) return S_OK;
        const HRESULT answered = respond(environment, args, files ? files(*path) : std::nullopt);
        if (FAILED(answered)) {
          report_error(fmt::format("[webview2] ответ на запрос {}: {}", log_text(*path), hresult_text(answered)));
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  hr = view->add_WebResourceRequested(handler.get(), &token);
  if (FAILED(hr)) return std::unexpected(fmt::format("add_WebResourceRequested: {}", hresult_text(hr)));
  return {};
}

}  // namespace hx::win32
