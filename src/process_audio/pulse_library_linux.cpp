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

hx::LazyLibrary& pulse() {
  static hx::LazyLibrary library("libpulse.so.0");
  return library;
}

}  // namespace

extern "C" {

pa_mainloop* pa_mainloop_new() {
  if (!pulse().available()) return nullptr;
  static const auto real = pulse().bind(&pa_mainloop_new, "pa_mainloop_new");
  return real();
}

const char* pa_strerror(int error) {
  if (!pulse().available()) return pulse().error().c_str();
  static const auto real = pulse().bind(&pa_strerror, "pa_strerror");
  return real(error);
}

void pa_mainloop_free(pa_mainloop* m) {
  static const auto real = pulse().bind(&pa_mainloop_free, "pa_mainloop_free");
  real(m);
}

pa_mainloop_api* pa_mainloop_get_api(pa_mainloop* m) {
  static const auto real = pulse().bind(&pa_mainloop_get_api, "pa_mainloop_get_api");
  return real(m);
}

int pa_mainloop_prepare(pa_mainloop* m, int timeout) {
  static const auto real = pulse().bind(&pa_mainloop_prepare, "pa_mainloop_prepare");
  return real(m, timeout);
}

int pa_mainloop_poll(pa_mainloop* m) {
  static const auto real = pulse().bind(&pa_mainloop_poll, "pa_mainloop_poll");
  return real(m);
}

int pa_mainloop_dispatch(pa_mainloop* m) {
  static const auto real = pulse().bind(&pa_mainloop_dispatch, "pa_mainloop_dispatch");
  return real(m);
}

int pa_mainloop_iterate(pa_mainloop* m, int block, int* retval) {
  static const auto real = pulse().bind(&pa_mainloop_iterate, "pa_mainloop_iterate");
  return real(m, block, retval);
}

void pa_mainloop_wakeup(pa_mainloop* m) {
  static const auto real = pulse().bind(&pa_mainloop_wakeup, "pa_mainloop_wakeup");
  real(m);
}

pa_context* pa_context_new(pa_mainloop_api* mainloop, const char* name) {
  static const auto real = pulse().bind(&pa_context_new, "pa_context_new");
  return real(mainloop, name);
}

int pa_context_connect(pa_context* c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api) {
  static const auto real = pulse().bind(&pa_context_connect, "pa_context_connect");
  return real(c, server, flags, api);
}

void pa_context_disconnect(pa_context* c) {
  static const auto real = pulse().bind(&pa_context_disconnect, "pa_context_disconnect");
  real(c);
}

void pa_context_unref(pa_context* c) {
  static const auto real = pulse().bind(&pa_context_unref, "pa_context_unref");
  real(c);
}

int pa_context_errno(const pa_context* c) {
  static const auto real = pulse().bind(&pa_context_errno, "pa_context_errno");
  return real(c);
}

pa_context_state_t pa_context_get_state(const pa_context* c) {
  static const auto real = pulse().bind(&pa_context_get_state, "pa_context_get_state");
  return real(c);
}

pa_operation* pa_context_get_server_info(pa_context* c, pa_server_info_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_context_get_server_info, "pa_context_get_server_info");
  return real(c, cb, userdata);
}

pa_operation* pa_context_get_client_info(pa_context* c, uint32_t idx, pa_client_info_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_context_get_client_info, "pa_context_get_client_info");
  return real(c, idx, cb, userdata);
}

pa_operation* pa_context_get_client_info_list(pa_context* c, pa_client_info_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_context_get_client_info_list, "pa_context_get_client_info_list");
  return real(c, cb, userdata);
}

pa_operation* pa_context_get_sink_info_by_name(pa_context* c, const char* name, pa_sink_info_cb_t cb,
                                               void* userdata) {
  static const auto real = pulse().bind(&pa_context_get_sink_info_by_name, "pa_context_get_sink_info_by_name");
  return real(c, name, cb, userdata);
}

pa_operation* pa_context_get_sink_info_list(pa_context* c, pa_sink_info_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_context_get_sink_info_list, "pa_context_get_sink_info_list");
  return real(c, cb, userdata);
}

pa_operation* pa_context_get_sink_input_info_list(pa_context* c, pa_sink_input_info_cb_t cb, void* userdata) {
  static const auto real =
      pulse().bind(&pa_context_get_sink_input_info_list, "pa_context_get_sink_input_info_list");
  return real(c, cb, userdata);
}

void pa_context_set_subscribe_callback(pa_context* c, pa_context_subscribe_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_context_set_subscribe_callback, "pa_context_set_subscribe_callback");
  real(c, cb, userdata);
}

pa_operation* pa_context_subscribe(pa_context* c, pa_subscription_mask_t m, pa_context_success_cb_t cb,
                                   void* userdata) {
  static const auto real = pulse().bind(&pa_context_subscribe, "pa_context_subscribe");
  return real(c, m, cb, userdata);
}

pa_operation_state_t pa_operation_get_state(const pa_operation* o) {
  static const auto real = pulse().bind(&pa_operation_get_state, "pa_operation_get_state");
  return real(o);
}

void pa_operation_cancel(pa_operation* o) {
  static const auto real = pulse().bind(&pa_operation_cancel, "pa_operation_cancel");
  real(o);
}

void pa_operation_unref(pa_operation* o) {
  static const auto real = pulse().bind(&pa_operation_unref, "pa_operation_unref");
  real(o);
}

const char* pa_proplist_gets(const pa_proplist* p, const char* key) {
  static const auto real = pulse().bind(&pa_proplist_gets, "pa_proplist_gets");
  return real(p, key);
}

pa_stream* pa_stream_new(pa_context* c, const char* name, const pa_sample_spec* ss, const pa_channel_map* map) {
  static const auto real = pulse().bind(&pa_stream_new, "pa_stream_new");
  return real(c, name, ss, map);
}

int pa_stream_set_monitor_stream(pa_stream* s, uint32_t sink_input_idx) {
  static const auto real = pulse().bind(&pa_stream_set_monitor_stream, "pa_stream_set_monitor_stream");
  return real(s, sink_input_idx);
}

void pa_stream_set_state_callback(pa_stream* s, pa_stream_notify_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_stream_set_state_callback, "pa_stream_set_state_callback");
  real(s, cb, userdata);
}

void pa_stream_set_read_callback(pa_stream* p, pa_stream_request_cb_t cb, void* userdata) {
  static const auto real = pulse().bind(&pa_stream_set_read_callback, "pa_stream_set_read_callback");
  real(p, cb, userdata);
}

int pa_stream_connect_record(pa_stream* s, const char* dev, const pa_buffer_attr* attr, pa_stream_flags_t flags) {
  static const auto real = pulse().bind(&pa_stream_connect_record, "pa_stream_connect_record");
  return real(s, dev, attr, flags);
}

pa_stream_state_t pa_stream_get_state(const pa_stream* p) {
  static const auto real = pulse().bind(&pa_stream_get_state, "pa_stream_get_state");
  return real(p);
}

size_t pa_stream_readable_size(const pa_stream* p) {
  static const auto real = pulse().bind(&pa_stream_readable_size, "pa_stream_readable_size");
  return real(p);
}

int pa_stream_peek(pa_stream* p, const void** data, size_t* nbytes) {
  static const auto real = pulse().bind(&pa_stream_peek, "pa_stream_peek");
  return real(p, data, nbytes);
}

int pa_stream_drop(pa_stream* p) {
  static const auto real = pulse().bind(&pa_stream_drop, "pa_stream_drop");
  return real(p);
}

int pa_stream_disconnect(pa_stream* s) {
  static const auto real = pulse().bind(&pa_stream_disconnect, "pa_stream_disconnect");
  return real(s);
}

void pa_stream_unref(pa_stream* s) {
  static const auto real = pulse().bind(&pa_stream_unref, "pa_stream_unref");
  real(s);
}

}  // extern "C"
