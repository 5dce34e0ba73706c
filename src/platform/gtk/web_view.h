#pragma once

typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

class GtkHost;

// The main window's browser view: the host's scheme, the bridge script and
// handler, the pinned demo certificate if the build names one, and the
// settings a voice client needs (WebRTC, no page cache: every document
// must get a fresh bridge token). Returns a floating widget reference.
WebKitWebView* create_web_view(GtkHost& host);

}  // namespace hx::gtk
