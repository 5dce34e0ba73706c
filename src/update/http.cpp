/*
 * Holds the transport logic that does not depend on a platform: the redirect loop, the cancel
 * signal and the Content-Length parser. The redirect loop calls back into the transport for each
 * hop, while the cancel signal links the thread that cancels with the thread that waits.
 */
#include "update/http.h"

#include <fmt/format.h>

#include <charconv>

#include "update/manifest.h"

namespace hx::update {

namespace {

constexpr int kMaxRedirects = 5;

}  // namespace

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<long> get_following_redirects(std::string_view url, const HttpHop& hop) {
  std::string address(url);
  // The count includes the first request: with a limit of 5, up to six addresses are fetched, and
  // a sixth redirect ends in the error below.
  for (int i = 0; i <= kMaxRedirects; ++i) {
    if (auto r = require_https(address); !r) return std::unexpected(r.error());
    std::string next;
    auto status = hop(address, next);
    if (!status || !is_redirect(*status)) return status;
    if (next.empty()) return fail(ErrorKind::kHttpStatus, fmt::format("HTTP {} without a Location", *status));
    address = std::move(next);
  }
  return fail(ErrorKind::kNetwork, fmt::format("more than {} redirects", kMaxRedirects));
}

// The waker runs under the lock, so clear_waker() returning means no wake-up
// can still reach a transfer that has gone.
void HttpCancel::cancel() {
  // The mutex is not recursive, so a waker must not call back into this object.
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (waker_) waker_();
}

bool HttpCancel::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void HttpCancel::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
  if (cancelled_ && waker_) waker_();
}

void HttpCancel::clear_waker() {
  std::lock_guard lock(mutex_);
  waker_ = nullptr;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' ||
                            value.back() == '\n')) {
    value.remove_suffix(1);
  }
  if (value.empty()) return std::nullopt;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Digits that overflow 64 bits, such as 18446744073709551616, count as no length.
  if (ec != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return n;
}

}  // namespace hx::update
