#pragma once

#include "core/config.h"
#include "platform/gtk/gobject_ptr.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace hx::gtk {

// The shell's own browser context, made before any view: its website data
// under $XDG_DATA_HOME/<identifier> and $XDG_CACHE_HOME/<identifier> (the
// folders WebKit's default context used, so stored pages' data stays), web
// processes in WebKit's bubblewrap sandbox, and a fresh web process when
// the top page moves to another site.
GObjectPtr<WebKitWebContext> create_web_context(const Config& config);

}  // namespace hx::gtk
