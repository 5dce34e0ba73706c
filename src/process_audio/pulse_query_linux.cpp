#include "process_audio/pulse_query_linux.h"

#include <pulse/error.h>

#include <fmt/format.h>

#include "process_audio/audio_error.h"
#include "process_audio/query_stop.h"

namespace hx::pulse {

namespace {

bool context_over(pa_context_state_t state) { return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED; }

}  // namespace

std::string Query::error(std::string_view step, int code) {
  return pulse_audio_error(fmt::format("{}: {}", step, pa_strerror(code)), code);
}

std::string Query::error(std::string_view step) const {
  // Without a context there is no last error to read. PA_OK is replaced so that a failure is never
  // reported with the text for success.
  const int code = context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL;
  return error(step, code == PA_OK ? PA_ERR_UNKNOWN : code);
}

bool Query::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  // A capture thread's query ends with its capture's stop: the stop waits
  // on another thread, bounded, and must not wait for this server.
  AudioCaptureControl* control = QueryStopScope::current();
  struct Waker {
    AudioCaptureControl* control;
    ~Waker() {
      if (control != nullptr) control->set_waker(nullptr);
    }
  } waker{control};
  if (control != nullptr) {
    pa_mainloop* loop = loop_.get();
    control->set_waker([loop] { pa_mainloop_wakeup(loop); });
  }
  while (!done()) {
    if (control != nullptr && !control->running()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
    if (pa_mainloop_poll(loop_.get()) < 0) return false;
    if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
  }
  return true;
}

std::expected<Query, std::string> Query::connect(std::string_view step) {
  Query query;
  query.loop_ = MainLoop(pa_mainloop_new());
  if (!query.loop_) return std::unexpected(error(step, PA_ERR_INTERNAL));
  query.context_ = Context(pa_context_new(pa_mainloop_get_api(query.loop_.get()), "halvex"));
  if (!query.context_) return std::unexpected(error(step, PA_ERR_INTERNAL));
  if (pa_context_connect(query.context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    return std::unexpected(query.error(step));
  }
  pa_context* context = query.context_.get();
  const bool settled = query.run_until(
      [context] {
        const pa_context_state_t state = pa_context_get_state(context);
        return state == PA_CONTEXT_READY || context_over(state);
      },
      kQueryTimeout);
  if (!settled) return std::unexpected(error(step, PA_ERR_TIMEOUT));
  if (pa_context_get_state(context) != PA_CONTEXT_READY) return std::unexpected(query.error(step));
  return query;
}

std::expected<void, std::string> Query::wait(pa_operation* started, std::string_view step) {
  // Takes over the caller's reference, so it is released on every return path.
  Operation operation(started);
  if (!operation) return std::unexpected(error(step));
  pa_context* context = context_.get();
  pa_operation* op = operation.get();
  const bool settled = run_until(
      [context, op] {
        // Watching the context too ends the wait as soon as the connection drops, instead of at
        // the time-out.
        return pa_operation_get_state(op) != PA_OPERATION_RUNNING || context_over(pa_context_get_state(context));
      },
      kQueryTimeout);
  if (!settled) {
    // Keeps the operation's callback from running later with userdata the caller may already have
    // destroyed.
    pa_operation_cancel(op);
    return std::unexpected(error(step, PA_ERR_TIMEOUT));
  }
  if (pa_operation_get_state(op) != PA_OPERATION_DONE) return std::unexpected(error(step));
  return {};
}

}  // namespace hx::pulse
