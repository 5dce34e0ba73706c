#pragma once

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

class GtkHost;

// Downloads of `view`: the trusted top page's own go through the save
// dialog (the user picks the file; an existing one is replaced only after
// the dialog asked), every other one (a frame's, an untrusted page's) is
// cancelled before anything is written and logged to the main log. Lives
// as long as `view`. Main thread.
void guard_downloads(GtkHost& host, WebKitWebContext* context, WebKitWebView* view);

}  // namespace hx::gtk
