#pragma once

// The host's own URI scheme "halvex":
//   halvex://app/<path>            the shell's bundled content (local origin)
//   halvex://channel/<id>?t=<ticket>  the byte stream of one channel (the
//                                   ticket opens it once)
// It is registered secure (a https page may use it) and CORS-enabled (the
// page's fetch of a channel stream is a cross-origin request).

typedef struct _WebKitWebContext WebKitWebContext;

namespace hx::gtk {

class GtkHost;

inline constexpr const char* kSchemeName = "halvex";

void register_scheme(WebKitWebContext* context, GtkHost& host);

}  // namespace hx::gtk
