#include "x11/display.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

namespace hx::x11 {

std::expected<DisplayPtr, std::string> open_display() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    return std::unexpected("the session has no X11 display (DISPLAY is not set)");
  }
  DisplayPtr display(XOpenDisplay(name));
  if (!display) return std::unexpected(fmt::format("the X11 display \"{}\" cannot be opened", name));
  return display;
}

// The innermost trap of every display that has one, behind one lock: X
// errors arrive on whichever thread reads the reply, and several threads
// (shortcuts, source listings, a share) run X work on connections of their
// own at once.
struct TrapRegistry {
  std::mutex mutex;
  std::unordered_map<Display*, XErrorTrap*> innermost;
  XErrorHandler previous = nullptr;
  bool installed = false;

  static TrapRegistry& get() {
    static TrapRegistry registry;
    return registry;
  }

  static int on_error(Display* display, XErrorEvent* event) {
    TrapRegistry& r = get();
    XErrorHandler previous = nullptr;
    {
      std::lock_guard lock(r.mutex);
      auto it = r.innermost.find(display);
      if (it != r.innermost.end()) {
        for (XErrorTrap* trap = it->second; trap != nullptr; trap = trap->outer_) {
          if (event->serial >= trap->first_serial_) {
            if (trap->error_code_ == Success) trap->error_code_ = event->error_code;
            return 0;
          }
        }
      }
      previous = r.previous;
    }
    return previous != nullptr ? previous(display, event) : 0;
  }
};

XErrorTrap::XErrorTrap(Display* display) : display_(display), first_serial_(NextRequest(display)) {
  TrapRegistry& r = TrapRegistry::get();
  std::lock_guard lock(r.mutex);
  if (!r.installed) {
    r.previous = XSetErrorHandler(&TrapRegistry::on_error);
    r.installed = true;
  }
  auto [it, inserted] = r.innermost.try_emplace(display, this);
  if (!inserted) {
    outer_ = it->second;
    it->second = this;
  }
}

XErrorTrap::~XErrorTrap() {
  // Errors still on their way must reach this trap, not the process's
  // handler, which would end the program.
  XSync(display_, False);
  TrapRegistry& r = TrapRegistry::get();
  std::lock_guard lock(r.mutex);
  if (outer_ != nullptr) {
    r.innermost[display_] = outer_;
  } else {
    r.innermost.erase(display_);
  }
}

int XErrorTrap::sync() {
  XSync(display_, False);
  return error_code();
}

int XErrorTrap::error_code() const {
  std::lock_guard lock(TrapRegistry::get().mutex);
  return error_code_;
}

std::string x_error_text(Display* display, int code) {
  std::array<char, 256> text{};
  XGetErrorText(display, code, text.data(), static_cast<int>(text.size()));
  return text.data();
}

}  // namespace hx::x11
