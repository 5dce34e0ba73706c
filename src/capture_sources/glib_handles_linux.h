#pragma once

// Owners for the GLib objects the portal client holds: a reference each,
// dropped exactly once.

#include <gio/gio.h>

#include "core/scoped.h"

namespace hx::glib {

using Connection = ScopedPtr<GDBusConnection, g_object_unref>;
using FdList = ScopedPtr<GUnixFDList, g_object_unref>;
using Variant = ScopedPtr<GVariant, g_variant_unref>;
using Error = ScopedPtr<GError, g_error_free>;
using Context = ScopedPtr<GMainContext, g_main_context_unref>;

// The message of a GError, or a general word when there is none.
inline const char* message(const Error& error) { return error ? error.get()->message : "неизвестная ошибка"; }

}  // namespace hx::glib
