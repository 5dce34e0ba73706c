#pragma once

// The webview host as every subsystem sees it. The GTK host, the Win32 host
// and the in-process test host implement this; nothing outside src/host knows
// which one runs.

#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include "host/facilities.h"
#include "core/json.h"
#include "host/pools.h"

namespace hx {

// Window operations run on the main thread only (the GTK and Win32 hosts
// check it); commands that touch a window run there.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;

  struct State {
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    std::string title;
    int inner_width = 0;
    int inner_height = 0;
    double scale_factor = 1.0;
  };
  virtual State state() const = 0;
};

// A streaming channel the page created and passed as `onData`. Sends come
// from capture threads; once the page dropped the channel every send fails.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::uint32_t id() const = 0;
  virtual Status send_json(const Json& message) = 0;
  virtual Status send_bytes(std::span<const std::uint8_t> bytes) = 0;
};

// Process-wide shared states, kept for the whole run and handed out by type.
class SharedStates {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_.try_emplace(std::type_index(typeid(T)), std::move(state));
  }
  // A missing state is a broken invariant: registration happens at start.
  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

class Host {
 public:
  virtual ~Host() = default;

  // Null when no such window exists (or it has no web content); callers then
  // do nothing.
  virtual Window* window(std::string_view label) = 0;

  // Broadcast to every listener of every page. Safe from any thread.
  virtual Status emit(std::string_view event, const Json& payload) = 0;

  // Runs `fn` on the main thread, in posting order.
  virtual void post_main(std::move_only_function<void()> fn) = 0;

  virtual WorkerPool& task_pool() = 0;
  virtual WorkerPool& blocking_pool() = 0;

  // The roaming application data folder joined with the identifier, or the
  // host's text of why it cannot name it.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;

  // Ends the event loop; the process exits with `code`.
  virtual Status request_exit(int code) = 0;

  virtual SharedStates& states() = 0;

  // The channel the page registered under `id`, or null when there is none.
  virtual std::shared_ptr<Channel> channel(std::uint32_t id) = 0;

  virtual OpenerFacility& opener() = 0;
  virtual AutostartFacility& autostart() = 0;
  virtual GlobalShortcutFacility& global_shortcut() = 0;
  virtual TrayFacility& tray() = 0;
  virtual NotificationFacility& notifications() = 0;
};

}  // namespace hx
