#pragma once

// The navigation hook's backstop for loads the link guard never saw: those
// a page starts by script, from its frames, or by history. WebKit's
// navigation policy cannot tell the top frame from an iframe, so the top
// frame's loads are judged as the view reports them: the address its main
// resource starts with, every redirect hop, and the address it commits on (about:,
// data: and blob: documents get no other decision). Loads of service
// addresses that fail show the shell's own failure page.

#include <glib.h>

typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

class GtkHost;

// Connects the view's resource-load-started: the first address of every
// top-frame load, which the view's own address shows only for loads the
// shell starts itself.
void connect_load_guard(GtkHost& host, WebKitWebView* view);

// For WEBKIT_LOAD_REDIRECTED and _COMMITTED (a WebKitLoadEvent); call it
// after the commit's own bookkeeping. A refused load in flight is stopped,
// so the window keeps its page; a refused document that has committed
// already is replaced by the last service page.
void judge_load_step(GtkHost& host, WebKitWebView* view, int load_event);

// The main frame's response for `uri`: whether it may commit. An address
// refused earlier in the same load is not judged (or handed over) again.
bool response_allowed(GtkHost& host, const char* uri);

// The view's load-failed: TRUE when the failure was handled here (an
// external address handed over, or the failure page shown).
gboolean handle_load_failure(GtkHost& host, WebKitWebView* view, const char* uri, const GError* error);

}  // namespace hx::gtk
