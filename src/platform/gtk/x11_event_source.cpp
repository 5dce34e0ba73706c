#include "platform/gtk/x11_event_source.h"

#include <memory>
#include <utility>


#include "core/guard.h"
#include "core/scoped.h"

namespace hx::gtk {

namespace {


}  // namespace

GSourceFuncs XEventSource::funcs_{&XEventSource::prepare, &XEventSource::check, &XEventSource::dispatch,
                                  nullptr, nullptr, nullptr};

XEventSource::XEventSource(Display* display, Callback on_event)
    : display_(display), on_event_(std::move(on_event)) {
  source_ = g_source_new(&funcs_, sizeof(Source));
  reinterpret_cast<Source*>(source_)->owner = this;
  g_source_set_name(source_, "hx-x11-events");
  fd_tag_ = g_source_add_unix_fd(source_, ConnectionNumber(display_),
                                 static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
  ScopedPtr<GMainContext, g_main_context_unref> context(g_main_context_ref_thread_default());
  g_source_attach(source_, context.get());
}

XEventSource::~XEventSource() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

gboolean XEventSource::prepare(GSource* source, gint* timeout_ms) {
  auto* self = reinterpret_cast<Source*>(source)->owner;
  *timeout_ms = -1;
  // Requests made since the last round are on their way before we sleep.
  XFlush(self->display_);
  return XQLength(self->display_) > 0;
}

gboolean XEventSource::check(GSource* source) {
  auto* self = reinterpret_cast<Source*>(source)->owner;
  return g_source_query_unix_fd(source, self->fd_tag_) != 0 || XQLength(self->display_) > 0;
}

gboolean XEventSource::dispatch(GSource* source, GSourceFunc, gpointer) {
  auto* self = reinterpret_cast<Source*>(source)->owner;
  run_guarded("an X event handler", [self] { self->drain(); });
  return G_SOURCE_CONTINUE;
}

void XEventSource::drain() {
  // XPending reads whatever the socket holds; a lost connection ends the
  // process inside Xlib, as it does for the toolkit's own connection.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    on_event_(event);
  }
}

}  // namespace hx::gtk
