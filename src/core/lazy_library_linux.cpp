/*
 * Opens a shared library on first demand and looks up its functions by name. The first attempt's
 * handle or error text is kept, so later calls reuse that outcome.
 */
#include "core/lazy_library_linux.h"

#include <dlfcn.h>

#include <fmt/format.h>

#include <mutex>

#include "core/crash.h"

namespace hx {

namespace {
// One mutex serves every library object, created on first use so that early callers find it ready.
std::mutex& open_lock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

bool LazyLibrary::available() {
  std::lock_guard lock(open_lock());
  if (handle_ != nullptr) return true;
  // A stored error marks an earlier failed attempt, which is not repeated.
  if (!error_.empty()) return false;
  // Kept open for the rest of the run: threads may be inside it at exit.
  handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = ::dlerror();
    error_ = why != nullptr ? why : fmt::format("{}: cannot be opened", soname_);
  }
  return handle_ != nullptr;
}

const std::string& LazyLibrary::error() {
  available();
  return error_;
}

void* LazyLibrary::symbol(const char* name) {
  if (!available()) fatal(fmt::format("{} is needed and cannot be opened: {}", soname_, error_));
  void* found = ::dlsym(handle_, name);
  if (found == nullptr) fatal(fmt::format("{} has no {}", soname_, name));
  return found;
}

}  // namespace hx
