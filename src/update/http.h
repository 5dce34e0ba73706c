#pragma once

// The update facility's transport: one https GET at a time, its body handed
// over piece by piece as it arrives. Linux uses libcurl; the Windows build
// implements the same interface with WinHTTP.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/update_error.h"

namespace hx::update {

// Stops a transfer from another thread at once, a stalled one included: the
// transport registers how to wake its wait while it runs.
class HttpCancel {
 public:
  void cancel();
  bool cancelled() const;
  // The transport's wake-up; called at once if the cancel came first.
  void set_waker(std::function<void()> waker);
  void clear_waker();

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  std::function<void()> waker_;
};

class HttpSink {
 public:
  virtual ~HttpSink() = default;
  // The final answer's body starts (or is empty): `total` from its
  // Content-Length when that is a plain decimal number.
  virtual Result<void> on_start(std::optional<std::uint64_t> total) = 0;
  virtual Result<void> on_piece(std::span<const std::uint8_t> piece) = 0;
};

// Which certificate a transport trusts for which host names: the demo
// build's locally made certificate for its service hosts only; everything
// else (and release builds entirely) against the system's store.
struct HttpTrust {
  std::string certificate_file;
  std::vector<std::string> host_names;
};

// How long a transfer may take to connect, and to move no byte at all.
struct HttpTimeouts {
  long connect_s = 15;
  long stall_s = 30;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // GETs `url` (https only, redirects followed on https up to a limit) with
  // the header Accept: `accept`. Answers the final status (200-299); any
  // other status is kHttpStatus, a transport failure kNetwork, a cancel
  // kCancelled, a failure of the sink that failure.
  virtual Result<long> get(std::string_view url, std::string_view accept, HttpSink& sink,
                           HttpCancel* cancel) = 0;
};

// This platform's transport.
std::unique_ptr<HttpTransport> make_http_transport(HttpTrust trust, HttpTimeouts timeouts = {});

// Whether `status` sends the client on to its Location.
bool is_redirect(long status);

// Fetches `url` one hop at a time: `hop` GETs an address and, for a
// redirect, names the next one. Every hop must be https, and after a few
// redirects the chain is cut.
using HttpHop = std::function<Result<long>(const std::string& address, std::string& next)>;
Result<long> get_following_redirects(std::string_view url, const HttpHop& hop);

// A Content-Length value as the header carries it: plain decimal digits,
// blanks around them allowed, nothing else.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace hx::update
