#pragma once

// A system library that the shell opens the first time one of its
// functions is called, not at start-up: every library linked into the
// executable is loaded and relocated before the window can appear, and the
// sound and archive libraries (with the codecs they pull in) are needed only
// when a capture or an update runs.
//
// The wrappers that use it define the library's functions under their own
// names with hidden visibility, so callers keep the library's API and the
// executable exports none of them.

#include <string>

namespace hx {

class LazyLibrary {
 public:
  // Constant-initialised, so a wrapper file's library object exists before
  // any code of the process runs.
  explicit constexpr LazyLibrary(const char* soname) : soname_(soname) {}
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  // Opens the library once (thread-safe); false when it cannot be opened.
  bool available();
  // Why it could not be opened ("libpulse.so.0: cannot open shared
  // object file: …"); empty while it can.
  const std::string& error();
  // The library's own `name` (never a wrapper of the same name). A missing
  // library or function here is a broken installation met on a path that
  // already used the library: the fatal path.
  void* symbol(const char* name);

  // Calls the library's function that the wrapper `Self` stands for,
  // looked up at the first call.
  template <auto Self, typename... Args>
  auto call(const char* name, Args... args) {
    static const auto real = reinterpret_cast<decltype(Self)>(symbol(name));
    return real(args...);
  }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace hx
