// libpulse, opened when the first sound query or capture connects. Each
// function the shell uses is defined here under its own name and forwards
// to the library's; the definitions are hidden, so the executable exports
// none of them and the library's own calls stay inside it.
//
// Every path into the library starts with pa_mainloop_new, which answers
// null when the library cannot be opened; the caller then reports the
// error through pa_strerror, which names the missing library.

#pragma GCC visibility push(hidden)
#include <pulse/pulseaudio.h>
#pragma GCC visibility pop

#include "core/lazy_library_linux.h"

namespace {
// Construction happens at compile time, so program start neither opens the library nor depends on
// the order of static initialisation.
constinit hx::LazyLibrary pulse("libpulse.so.0");
}  // namespace

extern "C" {

// The string selects the library's function. The template argument names this very wrapper, so
// calling through that pointer would recurse. A missing library gives null, like any other failure
// to make a loop, so callers need only one check.
pa_mainloop* pa_mainloop_new() {
  if (!pulse.available()) return nullptr;
  return pulse.call<&pa_mainloop_new>("pa_mainloop_new");
}

// Has to work without the library, since it explains why pa_mainloop_new returned null. The code
// is then ignored: the PA_ERR_INTERNAL that Query::connect passes yields the loading error instead
// of the text for that code.
const char* pa_strerror(int error) {
  if (!pulse.available()) return pulse.error().c_str();
  return pulse.call<&pa_strerror>("pa_strerror", error);
}

// This wrapper and those after it skip the available() check. They take a loop, or something
// obtained through one, and no loop exists unless pa_mainloop_new found the library; a new wrapper
// callable before that needs its own check.
void pa_mainloop_free(pa_mainloop* m) { return pulse.call<&pa_mainloop_free>("pa_mainloop_free", m); }

pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* m) {
  return pulse.call<&pa_mainloop_get_api>("pa_mainloop_get_api", m);
}

// The timeout is in microseconds, and a negative one waits without limit. Prepare, poll and
// dispatch form one iteration and must run in that order.
int pa_mainloop_prepare(pa_mainloop* m, int timeout) {
  return pulse.call<&pa_mainloop_prepare>("pa_mainloop_prepare", m, timeout);
}

int pa_mainloop_poll(pa_mainloop* m) { return pulse.call<&pa_mainloop_poll>("pa_mainloop_poll", m); }

int pa_mainloop_dispatch(pa_mainloop* m) { return pulse.call<&pa_mainloop_dispatch>("pa_mainloop_dispatch", m); }

// May be called from a thread other than the polling one. TapSet installs it as the capture
// control's waker, so a stop need not wait for the poll to time out.
void pa_mainloop_wakeup(pa_mainloop* m) { return pulse.call<&pa_mainloop_wakeup>("pa_mainloop_wakeup", m); }

pa_context* pa_context_new(pa_mainloop_api* mainloop, const char* name) {
  return pulse.call<&pa_context_new>("pa_context_new", mainloop, name);
}

// A non-negative result only means the attempt has begun. Callers keep running the loop until the
// context's state shows it ready or over.
int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api) {
  return pulse.call<&pa_context_connect>("pa_context_connect", c, server, flags, api);
}

void pa_context_disconnect(pa_context* c) { return pulse.call<&pa_context_disconnect>("pa_context_disconnect", c); }

void pa_context_unref(pa_context* c) { return pulse.call<&pa_context_unref>("pa_context_unref", c); }

int pa_context_errno(const pa_context* c) { return pulse.call<&pa_context_errno>("pa_context_errno", c); }

pa_context_state_t pa_context_get_state(const pa_context* c) {
  return pulse.call<&pa_context_get_state>("pa_context_get_state", c);
}

pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_get_server_info>("pa_context_get_server_info", c, cb, userdata);
}

pa_operation* pa_context_get_client_info(pa_context* c, uint32_t idx, pa_client_info_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_get_client_info>("pa_context_get_client_info", c, idx, cb, userdata);
}

pa_operation* pa_context_get_client_info_list(pa_context* c, pa_client_info_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_get_client_info_list>("pa_context_get_client_info_list", c, cb, userdata);
}

pa_operation* pa_context_get_sink_info_by_name(pa_context* c, const char* name, pa_sink_info_cb_t cb,
                                               void* userdata) {
  return pulse.call<&pa_context_get_sink_info_by_name>("pa_context_get_sink_info_by_name", c, name, cb, userdata);
}

pa_operation* pa_context_get_sink_info_list(pa_context* c, pa_sink_info_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_get_sink_info_list>("pa_context_get_sink_info_list", c, cb, userdata);
}

// The callback runs with eol 0 for each entry and then once with a nonzero eol, negative on
// failure. TapSet requests this list after sinks and clients because that final call frees the
// Listing all three share.
pa_operation* pa_context_get_sink_input_info_list(pa_context* c, pa_sink_input_info_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_get_sink_input_info_list>("pa_context_get_sink_input_info_list", c, cb, userdata);
}

void pa_context_set_subscribe_callback(pa_context* c, pa_context_subscribe_cb_t cb, void* userdata) {
  return pulse.call<&pa_context_set_subscribe_callback>("pa_context_set_subscribe_callback", c, cb, userdata);
}

pa_operation* pa_context_subscribe(pa_context* c, pa_subscription_mask_t m, pa_context_success_cb_t cb,
                                   void* userdata) {
  return pulse.call<&pa_context_subscribe>("pa_context_subscribe", c, m, cb, userdata);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o) {
  return pulse.call<&pa_operation_get_state>("pa_operation_get_state", o);
}

void pa_operation_cancel(pa_operation* o) { return pulse.call<&pa_operation_cancel>("pa_operation_cancel", o); }

void pa_operation_unref(pa_operation* o) { return pulse.call<&pa_operation_unref>("pa_operation_unref", o); }

// The returned text belongs to the property list, and null means there is no usable value for the
// key. reported_process copies the binary name for that reason.
const char* pa_proplist_gets(const pa_proplist* p, const char* key) {
  return pulse.call<&pa_proplist_gets>("pa_proplist_gets", p, key);
}

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map) {
  return pulse.call<&pa_stream_new>("pa_stream_new", c, name, ss, map);
}

// Must come before pa_stream_connect_record. It narrows a sink's monitor to one sink input; the
// keeper tap skips it and records the whole monitor.
int pa_stream_set_monitor_stream(pa_stream* s, uint32_t sink_input_idx) {
  return pulse.call<&pa_stream_set_monitor_stream>("pa_stream_set_monitor_stream", s, sink_input_idx);
}

void pa_stream_set_state_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
  return pulse.call<&pa_stream_set_state_callback>("pa_stream_set_state_callback", s, cb, userdata);
}

void pa_stream_set_read_callback(pa_stream* p, pa_stream_request_cb_t cb, void* userdata) {
  return pulse.call<&pa_stream_set_read_callback>("pa_stream_set_read_callback", p, cb, userdata);
}

// TapSet asks for fragments of 3840 bytes: a stereo float frame takes 8 bytes, so that is 480
// frames, or 10 ms at 48 kHz.
int pa_stream_connect_record(pa_stream* s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags) {
  return pulse.call<&pa_stream_connect_record>("pa_stream_connect_record", s, dev, attr, flags);
}

pa_stream_state_t pa_stream_get_state(const pa_stream* p) {
  return pulse.call<&pa_stream_get_state>("pa_stream_get_state", p);
}

size_t pa_stream_readable_size(const pa_stream* p) {
  return pulse.call<&pa_stream_readable_size>("pa_stream_readable_size", p);
}

// Null data with a nonzero size is a hole in the recording and still has to be dropped; size 0
// means nothing is buffered, and then there is nothing to drop.
int pa_stream_peek(pa_stream* p, const void** data, size_t* nbytes) {
  return pulse.call<&pa_stream_peek>("pa_stream_peek", p, data, nbytes);
}

// Moves past the fragment last peeked and invalidates its pointer, so on_read hands the samples to
// the mixer first.
int pa_stream_drop(pa_stream* p) { return pulse.call<&pa_stream_drop>("pa_stream_drop", p); }

int pa_stream_disconnect(pa_stream* s) { return pulse.call<&pa_stream_disconnect>("pa_stream_disconnect", s); }

void pa_stream_unref(pa_stream* s) { return pulse.call<&pa_stream_unref>("pa_stream_unref", s); }

}  // extern "C"
