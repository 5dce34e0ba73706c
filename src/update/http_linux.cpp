/*
 * Runs each https GET on a libcurl multi handle, so that another thread can interrupt the wait.
 * get() makes sure the library is loaded and lets the shared redirect loop call get_one for each
 * address. The header and body callbacks run inside multi_perform on the calling thread and share
 * one Hop, through which the length reaches the sink and the sink's own error gets back out past
 * libcurl. Once the loop ends, get_one turns the outcome into a status, a next address or an
 * error.
 */
#include "update/http.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "core/build_values.h"
#include "core/crash.h"
#include "core/scoped.h"
#include "core/url.h"
#include "update/curl_api_linux.h"
#include "update/manifest.h"

namespace hx::update {

namespace {

// Only transfers hold these, and a transfer has loaded the library first.
const CurlApi& curl() {
  auto api = curl_api();
  HX_CHECK(api.has_value());
  return **api;
}
void easy_cleanup(CURL* easy) { curl().easy_cleanup(easy); }
CURLMcode multi_cleanup(CURLM* multi) { return curl().multi_cleanup(multi); }
void slist_free_all(curl_slist* list) { curl().slist_free_all(list); }

using CurlEasy = ScopedPtr<CURL, easy_cleanup>;
using CurlMulti = ScopedPtr<CURLM, multi_cleanup>;
using CurlHeaders = ScopedPtr<curl_slist, slist_free_all>;

// Upper bound for one wait; socket activity or a wake-up ends it sooner.
constexpr int kPollMs = 1000;
constexpr long kReadBufferBytes = 256L * 1024;

// One response of one hop: its status, its Content-Length, whether its body
// went to the sink, and the sink's own failure.
struct Hop {
  HttpSink* sink = nullptr;
  CURL* easy = nullptr;
  std::optional<std::uint64_t> content_length;
  // Keeps on_start to one call per response, whether the first body piece or the end of an empty
  // body triggers it.
  bool started = false;
  long status = 0;
  std::optional<Error> sink_error;

  Result<void> start() {
    if (started) return {};
    started = true;
    return sink->on_start(content_length);
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  const std::string_view line(data, size * count);
  // A new status line starts a new response (an interim 100 answer, say).
  if (line.starts_with("HTTP/")) {
    hop->content_length.reset();
    return line.size();
  }
  constexpr std::string_view kName = "content-length:";
  // Header names are case-insensitive. Only the received side is lowered, so kName must stay in
  // lower case.
  if (line.size() > kName.size() &&
      std::equal(kName.begin(), kName.end(), line.begin(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    // For "Content-Length: 42" the rest after the 15 characters of the name is " 42" plus the line
    // end, which the parser trims. A malformed value leaves the length empty and does not stop the
    // transfer.
    hop->content_length = parse_content_length(line.substr(kName.size()));
  }
  return line.size();
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  // libcurl takes a return value other than this count as a failed write and ends the transfer, so
  // each path that accepts the piece must return n.
  const std::size_t n = size * count;
  long status = 0;
  curl().easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
  hop->status = status;
  // A redirect's body is not the answer; a failure status ends the transfer
  // before its body is read.
  if (is_redirect(status)) return n;
  if (status < 200 || status > 299) return CURL_WRITEFUNC_ERROR;
  if (auto r = hop->start(); !r) {
    // libcurl will report no more than a write error, so the sink's reason is kept here for
    // get_one to return.
    hop->sink_error = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  if (auto r = hop->sink->on_piece({reinterpret_cast<const std::uint8_t*>(data), n}); !r) {
    hop->sink_error = r.error();
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport(HttpTrust trust, HttpTimeouts timeouts) : trust_(std::move(trust)), timeouts_(timeouts) {}

  Result<long> get(std::string_view url, std::string_view accept, HttpSink& sink, HttpCancel* cancel) override {
    // This must come before the first use of curl(), which checks that loading succeeded instead
    // of reporting a failure.
    if (auto api = curl_api(); !api) return fail(ErrorKind::kNetwork, api.error());
    return get_following_redirects(url, [&](const std::string& address, std::string& next) {
      return get_one(address, accept, sink, cancel, next);
    });
  }

 private:
  // The demo build's certificate, for its service hosts only.
  bool pinned(const std::string& address) const {
    if (trust_.certificate_file.empty()) return false;
    auto parsed = parse_url(address);
    if (!parsed) return false;
    const std::string host = parsed->hostname();
    return std::find(trust_.host_names.begin(), trust_.host_names.end(), host) != trust_.host_names.end();
  }

  Result<long> get_one(const std::string& address, std::string_view accept, HttpSink& sink, HttpCancel* cancel,
                       std::string& redirect) {
    // Both handles are new for each hop, so no option or certificate choice carries over from one
    // host to the next.
    CurlEasy easy(curl().easy_init());
    CurlMulti multi(curl().multi_init());
    if (!easy || !multi) return fail(ErrorKind::kNetwork, "cannot create an HTTP transfer");
    Hop hop;
    hop.sink = &sink;
    hop.easy = easy.get();
    CurlHeaders headers(curl().slist_append(nullptr, fmt::format("Accept: {}", accept).c_str()));
    const std::string agent = fmt::format("{}/{}", build::kProductName, build::kVersion);

    CURL* e = easy.get();
    // An option this libcurl refuses (an older one without the protocol
    // lists, say) fails the transfer instead of running it with less
    // checking than intended.
    CURLcode setup = CURLE_OK;
    // The first refusal sticks: later options are skipped, and setup still holds the code that the
    // error message below describes.
    const auto set = [&](CURLoption option, auto value) {
      if (setup == CURLE_OK) setup = curl().easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Redirects are followed hop by hop above, so each hop's host decides
    // which certificates it is checked against.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // Larger reads than the 16 KiB default: fewer pieces for a package of
    // many megabytes, as the curl tool reads.
    set(CURLOPT_BUFFERSIZE, kReadBufferBytes);
    set(CURLOPT_CONNECTTIMEOUT, timeouts_.connect_s);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, timeouts_.stall_s);
    set(CURLOPT_HTTPHEADER, headers.get());
    set(CURLOPT_USERAGENT, agent.c_str());
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // The certificate file replaces the default bundle, and clearing the directory keeps the
    // system's certificates from being accepted for these hosts as well.
    if (pinned(address)) {
      set(CURLOPT_CAINFO, trust_.certificate_file.c_str());
      set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_HEADERFUNCTION, on_header);
    set(CURLOPT_HEADERDATA, &hop);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &hop);

    if (setup != CURLE_OK) {
      return fail(ErrorKind::kNetwork, fmt::format("cannot set up an HTTP transfer: {}", curl().easy_strerror(setup)));
    }

    if (curl().multi_add_handle(multi.get(), e) != CURLM_OK) {
      return fail(ErrorKind::kNetwork, "cannot start an HTTP transfer");
    }
    // The waker holds the bare multi handle, so it has to be cleared before multi goes out of
    // scope. If the cancel came earlier, set_waker calls it at once.
    if (cancel != nullptr) cancel->set_waker([m = multi.get()] { curl().multi_wakeup(m); });
    CURLcode code = CURLE_OK;
    bool cancelled = false;
    int running = 1;
    while (running != 0) {
      // A cancel that arrives between this test and the poll is not lost: libcurl remembers the
      // wake-up and the next poll returns immediately.
      if (cancel != nullptr && cancel->cancelled()) {
        cancelled = true;
        break;
      }
      if (curl().multi_perform(multi.get(), &running) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (running == 0) break;
      curl().multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    if (cancel != nullptr) cancel->clear_waker();
    int left = 0;
    // multi_perform reports only trouble with the multi handle itself; the result of the transfer
    // arrives as a message here. After a cancel there is normally none, and code stays as it was.
    while (CURLMsg* msg = curl().multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) code = msg->data.result;
    }
    curl().multi_remove_handle(multi.get(), e);

    // The order of these checks matters. A sink failure and an unwanted status both make on_body
    // stop the transfer, which libcurl reports as a write error, so the more exact causes are
    // looked at before code.
    if (cancelled) return fail(ErrorKind::kCancelled, "the download was cancelled");
    if (hop.sink_error) return std::unexpected(*hop.sink_error);
    long status = 0;
    curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Status 0 means that no response arrived, for example after a failed connection; code then
    // tells why.
    if (status != 0 && (status < 200 || status > 299) && !is_redirect(status)) {
      return fail(ErrorKind::kHttpStatus, fmt::format("{} answered HTTP {}", address, status));
    }
    if (code != CURLE_OK) {
      return fail(ErrorKind::kNetwork, fmt::format("{}: {}", address, curl().easy_strerror(code)));
    }
    if (is_redirect(status)) {
      char* location = nullptr;
      // libcurl resolves a relative Location against the current address. The string belongs to
      // the easy handle, so it is copied before that is freed. An empty result makes the redirect
      // loop fail.
      curl().easy_getinfo(e, CURLINFO_REDIRECT_URL, &location);
      redirect = location != nullptr ? location : "";
      return status;
    }
    // An empty body never reaches on_body, so the sink hears of the start here; otherwise this
    // call does nothing.
    if (auto r = hop.start(); !r) return std::unexpected(r.error());
    return status;
  }

  HttpTrust trust_;
  HttpTimeouts timeouts_;
};

}  // namespace

std::unique_ptr<HttpTransport> make_http_transport(HttpTrust trust, HttpTimeouts timeouts) {
  return std::make_unique<CurlTransport>(std::move(trust), timeouts);
}

}  // namespace hx::update
