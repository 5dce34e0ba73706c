#pragma once

#include <glib.h>

#include <functional>

#include "x11/xlib.h"

namespace hx::gtk {

// Delivers the events of one X connection on the GLib main context that is
// the thread's default when it is made. Besides the socket it watches Xlib's
// own queue: any request that waits for a reply (XSync among them) may read
// events into that queue, and those would otherwise sit there until the
// next byte arrives.
class XEventSource {
 public:
  using Callback = std::function<void(XEvent&)>;

  XEventSource(Display* display, Callback on_event);
  ~XEventSource();
  XEventSource(const XEventSource&) = delete;
  XEventSource& operator=(const XEventSource&) = delete;

 private:
  struct Source {
    GSource base;
    XEventSource* owner;
  };

  static gboolean prepare(GSource* source, gint* timeout_ms);
  static gboolean check(GSource* source);
  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  static GSourceFuncs funcs_;

  void drain();

  Display* display_;
  Callback on_event_;
  GSource* source_ = nullptr;
  gpointer fd_tag_ = nullptr;
};

}  // namespace hx::gtk
