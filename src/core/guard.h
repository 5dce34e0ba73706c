#pragma once

// The one guard at every boundary where the platform, a pool or a queue
// calls into our code (thread bodies, queued main-thread work, GLib signal
// and D-Bus trampolines, the bridge and scheme handlers). Nothing may unwind
// through C frames or end a thread silently: an exception that escapes a
// callback is a broken invariant and ends the process through the fatal
// path, with the exception's text and the name of the boundary.

#include <source_location>
#include <string_view>
#include <utility>

namespace hx {

namespace detail {
// Called from inside a catch block: the text of the exception being handled.
[[noreturn]] void fatal_escaped(std::string_view where, std::source_location location) noexcept;
}  // namespace detail

template <typename F>
decltype(auto) run_guarded(std::string_view where, F&& body,
                           std::source_location location = std::source_location::current()) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    detail::fatal_escaped(where, location);
  }
}

}  // namespace hx
