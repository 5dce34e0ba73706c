/*
 * Performs each https GET with blocking WinHTTP calls. get() opens one session for the whole
 * redirect chain, and the shared redirect loop calls get_one for each address, which builds a
 * connection and a request and passes the request to transfer. That sends it, compares the
 * certificate where one is pinned, and then either names the next address or feeds the body to the
 * sink. A cancel closes the request handle from the other thread, so get_one has to settle who
 * owns the handle before it returns.
 */
#include "update/http.h"

#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <fmt/format.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/build_values.h"
#include "core/scoped.h"
#include "core/url.h"
#include "core/win_text.h"
#include "update/manifest.h"

namespace hx::update {

namespace {

// Tells Scoped that null is the empty handle and how to close a real one; sessions, connections
// and requests all use it.
struct InternetTraits {
  using Handle = HINTERNET;
  static constexpr HINTERNET invalid() noexcept { return nullptr; }
  static void close(HINTERNET h) noexcept { WinHttpCloseHandle(h); }
};
using Internet = Scoped<InternetTraits>;
using CertContext = ScopedPtr<const CERT_CONTEXT, CertFreeCertificateContext>;

constexpr DWORD kReadBufferBytes = 256 * 1024;

// WinHTTP's own codes (12000-12999) are described by winhttp.dll's message
// table, not the system's.
std::string winhttp_error_text(DWORD error) {
  if (error < WINHTTP_ERROR_BASE || error > WINHTTP_ERROR_LAST) return win32_error_text(error);
  // With ALLOCATE_BUFFER the function stores a pointer to memory of its own here, hence the cast
  // of &text below. LocalFree has to release it.
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 GetModuleHandleW(L"winhttp.dll"), error, 0, reinterpret_cast<wchar_t*>(&text), 0,
                                 nullptr);
  ScopedPtr<wchar_t, LocalFree> owned(text);
  // Message texts end in a line break, which would split the log line or error text, so trailing
  // white space is cut off.
  std::wstring description(n != 0 && text != nullptr ? text : L"");
  while (!description.empty() && iswspace(description.back()) != 0) description.pop_back();
  // A timeout, 12002, is 0x2EE2 and therefore shows as (0x80072EE2).
  const std::string code = fmt::format("(0x{:08X})", static_cast<std::uint32_t>(HRESULT_FROM_WIN32(error)));
  return description.empty() ? code : narrow(description) + " " + code;
}

// Reads the thread's last error before anything else can change it.
Error network_error(std::string_view call, std::string_view address = {}) {
  // The callers' handles are closed only after this function has returned, so their clean-up
  // cannot replace the code.
  const DWORD error = GetLastError();
  if (address.empty()) return Error{ErrorKind::kNetwork, fmt::format("{}: {}", call, winhttp_error_text(error))};
  return Error{ErrorKind::kNetwork, fmt::format("{}: {}: {}", address, call, winhttp_error_text(error))};
}

// The header's value as text; nothing when the answer has no such header.
std::optional<std::wstring> query_header(HINTERNET request, DWORD info) {
  DWORD size = 0;
  // The first call has no buffer and is expected to fail, leaving the needed size in bytes,
  // terminator included. A missing header fails with a different error and ends at the next line.
  WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, info, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // On success size no longer counts the terminator. The value "42" first asks for 6 bytes, gets a
  // buffer of 4 characters, and then reports 4 bytes, so 2 characters remain.
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The DER bytes of the first certificate in a PEM file.
std::vector<BYTE> read_pem_certificate(const std::string& file) {
  std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
  const std::string pem(std::istreambuf_iterator<char>(in), {});
  DWORD size = 0;
  // The call without a buffer only measures the decoded size. A file that cannot be read gives an
  // empty text and, like one that does not decode, an empty result.
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr)) {
    return {};
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr)) {
    return {};
  }
  der.resize(size);
  return der;
}

// Closes the request from the cancelling thread, which ends a blocked call
// of the transfer; the transfer then must not close it again. Both sides run
// under the cancel's lock (the waker inside it, the owner after clear_waker).
struct CancelClose {
  // Borrowed from the Internet object in get_one, which stays the owner unless closed becomes
  // true.
  HINTERNET request = nullptr;
  bool closed = false;
};

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport(HttpTrust trust, HttpTimeouts timeouts) : trust_(std::move(trust)), timeouts_(timeouts) {
    // Read once per transport. If this yields nothing, pinned() answers false for every host and
    // the system's store decides alone.
    if (!trust_.certificate_file.empty()) pinned_der_ = read_pem_certificate(trust_.certificate_file);
  }

  Result<long> get(std::string_view url, std::string_view accept, HttpSink& sink, HttpCancel* cancel) override {
    // The session outlives the hops that use it, since it is closed when get() returns.
    auto session = open_session();
    if (!session) return std::unexpected(session.error());
    return get_following_redirects(url, [&](const std::string& address, std::string& next) {
      return get_one(session->get(), address, accept, sink, cancel, next);
    });
  }

 private:
  // The system's proxy as the user's settings give it; systems before the
  // automatic mode get the WinHTTP default.
  Result<Internet> open_session() const {
    const std::wstring agent = widen(fmt::format("{}/{}", build::kProductName, build::kVersion));
    Internet session(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) {
      // Reached when the first open fails, as on systems that do not know the automatic proxy
      // mode.
      session.reset(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0));
    }
    if (!session) return std::unexpected(network_error("WinHttpOpen"));
    // WinHTTP wants milliseconds: the defaults of 15 and 30 seconds become 15000 and 30000. The
    // connect limit also covers name resolution, and the stall limit applies to sending and
    // receiving separately.
    const int connect_ms = static_cast<int>(timeouts_.connect_s * 1000);
    const int stall_ms = static_cast<int>(timeouts_.stall_s * 1000);
    if (!WinHttpSetTimeouts(session.get(), connect_ms, connect_ms, stall_ms, stall_ms)) {
      return std::unexpected(network_error("WinHttpSetTimeouts"));
    }
    // Redirects are followed hop by hop, so each hop is checked for https
    // and for the certificate its host is trusted with.
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    return session;
  }

  // The demo build's certificate, for its service hosts only.
  bool pinned(const Url& url) const {
    // An empty certificate must never count as pinned, because that would relax the check of the
    // authority without anything to compare.
    if (pinned_der_.empty()) return false;
    return std::find(trust_.host_names.begin(), trust_.host_names.end(), url.hostname()) != trust_.host_names.end();
  }

  Result<long> get_one(HINTERNET session, const std::string& address, std::string_view accept, HttpSink& sink,
                       HttpCancel* cancel, std::string& redirect) {
    auto url = parse_url(address);
    if (!url) return fail(ErrorKind::kEndpointUrl, fmt::format("{}: {}", address, url.error()));
    // WinHTTP takes host, port and path separately, so the address is split up here; without an
    // explicit port it is 443.
    const INTERNET_PORT port = url->port.value_or(INTERNET_DEFAULT_HTTPS_PORT);
    Internet connection(WinHttpConnect(session, widen(url->hostname()).c_str(), port, 0));
    if (!connection) return std::unexpected(network_error("WinHttpConnect"));
    const std::wstring object = widen(url->pathname() + url->search());
    Internet request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return std::unexpected(network_error("WinHttpOpenRequest"));
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
    const bool pin = pinned(*url);
    if (pin) {
      // The system's store does not know the demo certificate; it is
      // compared byte for byte below instead.
      DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags));
    }

    CancelClose closer{request.get(), false};
    if (cancel != nullptr) {
      // The waker refers to closer on this stack frame, so clear_waker has to run before the
      // function returns. The closed flag keeps a repeated cancel from closing the handle twice.
      cancel->set_waker([&closer] {
        if (!closer.closed) WinHttpCloseHandle(closer.request);
        closer.closed = true;
      });
    }
    auto status = transfer(request.get(), pin, address, accept, sink, cancel, redirect);
    if (cancel != nullptr) {
      cancel->clear_waker();
      // The waker has already closed the handle, so ownership is given up without closing;
      // otherwise the destructor would close it a second time.
      if (closer.closed) (void)request.release();
      // Tested before status is returned, because closing the handle makes the blocked call fail
      // and would otherwise look like a network error. A cancel that arrives just after the last
      // byte also counts.
      if (cancel->cancelled()) return fail(ErrorKind::kCancelled, "the download was cancelled");
    }
    return status;
  }

  Result<long> transfer(HINTERNET request, bool pin, const std::string& address, std::string_view accept,
                        HttpSink& sink, HttpCancel* cancel, std::string& redirect) {
    const std::wstring headers = widen(fmt::format("Accept: {}", accept));
    if (!WinHttpSendRequest(request, headers.c_str(), static_cast<DWORD>(headers.size()), WINHTTP_NO_REQUEST_DATA,
                            0, 0, 0)) {
      return std::unexpected(network_error("WinHttpSendRequest", address));
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
      return std::unexpected(network_error("WinHttpReceiveResponse", address));
    }
    // The certificate is known once the response headers are in. It is compared before the status,
    // the Location or the body is used.
    if (pin) {
      const CERT_CONTEXT* raw = nullptr;
      DWORD size = sizeof(raw);
      // The caller must free the context, which CertContext does. If the query fails, raw stays
      // null and the transfer is refused.
      WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size);
      CertContext cert(raw);
      // Comparing the sizes first keeps std::equal inside the server's certificate, since it is
      // given no end for that range.
      if (!cert || cert.get()->cbCertEncoded != pinned_der_.size() ||
          !std::equal(pinned_der_.begin(), pinned_der_.end(), cert.get()->pbCertEncoded)) {
        return fail(ErrorKind::kNetwork, fmt::format("{}: the server's certificate is not the trusted one", address));
      }
    }
    DWORD status_code = 0;
    DWORD size = sizeof(status_code);
    // FLAG_NUMBER makes WinHTTP write the status as a DWORD instead of text.
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status_code, &size, WINHTTP_NO_HEADER_INDEX)) {
      return std::unexpected(network_error("WinHttpQueryHeaders", address));
    }
    const long status = static_cast<long>(status_code);
    if (is_redirect(status)) {
      auto base = parse_url(address);
      auto location = query_header(request, WINHTTP_QUERY_LOCATION);
      if (base && location) {
        // A relative Location such as "/b" is resolved against the current address. If the header
        // is absent or does not parse, redirect stays empty and the redirect loop reports the
        // missing Location.
        if (auto next = parse_url(narrow(*location), &*base)) redirect = next->href();
      }
      return status;
    }
    if (status < 200 || status > 299) {
      return fail(ErrorKind::kHttpStatus, fmt::format("{} answered HTTP {}", address, status));
    }
    std::optional<std::uint64_t> total;
    if (auto length = query_header(request, WINHTTP_QUERY_CONTENT_LENGTH)) total = parse_content_length(narrow(*length));
    // Called before the first read, so the sink also hears of an answer with an empty body.
    if (auto r = sink.on_start(total); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> buffer(kReadBufferBytes);
    std::uint64_t received = 0;
    for (;;) {
      // Closing the request wakes a blocked read on Windows; Wine's WinHTTP
      // does not, so a cancel also ends the transfer at the next piece.
      if (cancel != nullptr && cancel->cancelled()) break;
      DWORD read = 0;
      if (!WinHttpReadData(request, buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
        return std::unexpected(network_error("WinHttpReadData", address));
      }
      // Zero bytes mark the end of the body, but a connection that closes early can look the same,
      // hence the count below.
      if (read == 0) break;
      received += read;
      if (auto r = sink.on_piece({buffer.data(), read}); !r) return std::unexpected(r.error());
    }
    // With a length of 1000 and 700 bytes received this is an error. Without a usable
    // Content-Length there is nothing to compare. A cancelled transfer may end up here too, and
    // get_one then replaces the error with kCancelled.
    if (total && received != *total) {
      return fail(ErrorKind::kNetwork,
                  fmt::format("{}: the transfer ended after {} of {} bytes", address, received, *total));
    }
    return status;
  }

  HttpTrust trust_;
  HttpTimeouts timeouts_;
  // Empty unless the constructor could decode the certificate file; pinned() takes that as its
  // switch.
  std::vector<BYTE> pinned_der_;
};

}  // namespace

std::unique_ptr<HttpTransport> make_http_transport(HttpTrust trust, HttpTimeouts timeouts) {
  return std::make_unique<WinHttpTransport>(std::move(trust), timeouts);
}

}  // namespace hx::update
