#pragma once

namespace hx::gtk {

class GtkHost;

// Connects the web view's load, policy and permission signals to the
// shell's hooks and to the bridge's per-document state.
void connect_page_events(GtkHost& host);

}  // namespace hx::gtk
