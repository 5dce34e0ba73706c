#pragma once

// Followed links and submitted forms of the top frame, judged before a
// request leaves: a script in a world of its own refuses external targets
// and sends their addresses here, and they take the navigation hook's
// deny-and-hand-over path.

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace hx::gtk {

class GtkHost;

// Registers the guard's message handler and script on `manager`, which
// keeps both for the life of the view.
void attach_link_guard(WebKitUserContentManager* manager, GtkHost& host);

}  // namespace hx::gtk
