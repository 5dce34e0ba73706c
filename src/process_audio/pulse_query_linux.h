#pragma once

// A one-shot conversation with the PulseAudio server on the calling thread:
// a main loop of its own, a context connected with a time-out, and waits for
// single operations. Enough for a query; nothing here outlives the call.

#include <pulse/context.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/scoped.h"

namespace hx::pulse {

inline constexpr std::chrono::milliseconds kQueryTimeout{2000};

struct ContextTraits {
  using Handle = pa_context*;
  static constexpr pa_context* invalid() noexcept { return nullptr; }
  static void close(pa_context* context) noexcept {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

using MainLoop = ScopedPtr<pa_mainloop, pa_mainloop_free>;
using Context = Scoped<ContextTraits>;
using Operation = ScopedPtr<pa_operation, pa_operation_unref>;

class Query {
 public:
  // Connects without starting a server; on failure the error text is
  // `step`, ": ", PulseAudio's text and the code suffix.
  static std::expected<Query, std::string> connect(std::string_view step);

  pa_context* context() const { return context_.get(); }

  // Runs the loop until `operation` completes. A failed start (null), a
  // dropped connection or the time-out is an error made from `step`.
  std::expected<void, std::string> wait(pa_operation* operation, std::string_view step);

  // The error text for `step` with the context's last error, or `code`.
  std::string error(std::string_view step) const;
  static std::string error(std::string_view step, int code);

 private:
  Query() = default;
  // Iterates the loop until `done` holds or `timeout` passes; false on the
  // time-out or a loop failure.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

  MainLoop loop_;     // outlives the context (members end in reverse order)
  Context context_;
};

}  // namespace hx::pulse
