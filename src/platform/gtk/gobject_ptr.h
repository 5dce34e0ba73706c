#pragma once

// Owning handles for GLib and GObject resources. Each one releases exactly
// once, moves but never copies, so a leaked or doubly released reference
// cannot be written by accident.

#include <glib-object.h>
#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "core/scoped.h"

namespace hx::gtk {

// One strong reference to a GObject.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  ~GObjectPtr() { reset(); }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;

  // Takes over a reference the caller already owns (from a *_new call).
  // A floating reference is sunk so that this handle owns a real one.
  static GObjectPtr adopt(T* p) {
    GObjectPtr r;
    if (p != nullptr && g_object_is_floating(p)) g_object_ref_sink(p);
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own to an object someone else owns.
  static GObjectPtr retain(T* p) {
    GObjectPtr r;
    if (p != nullptr) r.p_ = static_cast<T*>(g_object_ref(p));
    return r;
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }

 private:
  T* p_ = nullptr;
};

// Deleters for the plain GLib types.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GVariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
struct GStrvDeleter {
  void operator()(char** v) const { g_strfreev(v); }
};

using GCharPtr = std::unique_ptr<char, GFreeDeleter>;
using GBytesPtr = ScopedPtr<GBytes, g_bytes_unref>;
using GUriPtr = ScopedPtr<GUri, g_uri_unref>;
using GMainLoopPtr = ScopedPtr<GMainLoop, g_main_loop_unref>;

// A toplevel widget the caller owns a sunk reference to (a popup menu):
// destroyed, then released.
struct OwnedWidgetTraits {
  using Handle = GtkWidget*;
  static constexpr GtkWidget* invalid() noexcept { return nullptr; }
  static void close(GtkWidget* w) noexcept {
    gtk_widget_destroy(w);
    g_object_unref(w);
  }
};
using OwnedWidget = Scoped<OwnedWidgetTraits>;
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;
using GStrvPtr = std::unique_ptr<char*, GStrvDeleter>;

// A GVariant handle: `adopt` for a reference the caller owns (results of
// D-Bus calls), `sink` for a freshly built floating value.
class GVariantPtr {
 public:
  GVariantPtr() = default;
  static GVariantPtr adopt(GVariant* v) { return GVariantPtr(v); }
  static GVariantPtr sink(GVariant* v) { return GVariantPtr(v != nullptr ? g_variant_ref_sink(v) : nullptr); }
  GVariant* get() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GVariantPtr(GVariant* v) : p_(v) {}
  std::unique_ptr<GVariant, GVariantDeleter> p_;
};

// An error out-parameter for GLib calls: `GErrorOut error; f(..., error.out());`
class GErrorOut {
 public:
  GError** out() { return &error_; }
  ~GErrorOut() {
    if (error_ != nullptr) g_error_free(error_);
  }
  GErrorOut() = default;
  GErrorOut(const GErrorOut&) = delete;
  GErrorOut& operator=(const GErrorOut&) = delete;
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ != nullptr ? error_->message : ""; }
  bool matches(GQuark domain, int code) const { return g_error_matches(error_, domain, code); }

 private:
  GError* error_ = nullptr;
};

}  // namespace hx::gtk
