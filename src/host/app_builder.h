#pragma once

// What start-up hands a platform host: the facilities in registration order
// (which is also the order the host initialises them), the shared states and
// the shell's own hooks.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/facilities.h"
#include "host/host.h"
#include "core/json.h"

namespace hx {

struct Invocation;
struct Config;

enum class Facility {
  kSingleInstance,
  kOpener,
  kNotification,
  kPlugin,
  kUpdater,
  kProcess,
  kAutostart,
  kGlobalShortcut,
};

enum class WindowEvent { kCloseRequested, kDestroyed };

enum class MediaKind { kMicrophone, kCamera, kOther };
enum class PermissionDecision { kAllow, kDefault };

struct AppHooks {
  // Second launch: the new process's arguments and working directory.
  std::function<void(Host&, std::vector<std::string> args, std::string cwd)> on_second_instance;
  // Every top-level navigation, the first load included: true keeps it in
  // the window.
  std::function<bool(Host&, std::string_view url)> navigation;
  std::function<void(Host&, const HotkeyId&, KeyState)> shortcut_handler;
  std::function<void(Host&, Invocation)> dispatch;
  // A page's media request: the kind, and the address of the top-level page
  // shown in the window (or the host's text of why it cannot be read).
  std::function<PermissionDecision(Host&, MediaKind kind,
                                   const std::expected<std::string, std::string>& page_url)>
      permission;
  // A request to open a new window (target=_blank, window.open); the shell
  // never opens one, it may hand the address to the system browser.
  std::function<void(Host&, std::string_view url)> new_window;
  // Returns true to keep the default action (a close that is not prevented).
  std::function<bool(Host&, std::string_view window, WindowEvent event)> window_event;
  std::function<Status(Host&)> setup;
};

class AppBuilder {
 public:
  AppBuilder& single_instance(decltype(AppHooks::on_second_instance) callback);
  AppBuilder& opener();
  AppBuilder& notification();
  AppBuilder& plugin(std::string name, decltype(AppHooks::navigation) navigation_hook);
  AppBuilder& updater();
  AppBuilder& process();
  AppBuilder& autostart(std::vector<std::string> launch_args);
  AppBuilder& global_shortcut(decltype(AppHooks::shortcut_handler) handler);

  template <typename T>
  AppBuilder& manage(std::string_view name, std::shared_ptr<T> state) {
    register_state_.push_back([state](SharedStates& s) { s.manage(state); });
    order_.push_back("state:" + std::string(name));
    return *this;
  }

  AppBuilder& invoke_handler(decltype(AppHooks::dispatch) handler);
  AppBuilder& on_permission(decltype(AppHooks::permission) handler);
  AppBuilder& on_window_event(decltype(AppHooks::window_event) handler);
  AppBuilder& on_new_window(decltype(AppHooks::new_window) handler);
  AppBuilder& setup(decltype(AppHooks::setup) step);

  // Registration order as readable names ("single-instance", "opener", ...).
  const std::vector<std::string>& order() const { return order_; }
  const std::vector<Facility>& facilities() const { return facilities_; }
  const AppHooks& hooks() const { return hooks_; }
  const std::vector<std::string>& autostart_args() const { return autostart_args_; }

  // Puts every registered shared state into the host's store.
  void register_states(SharedStates& states) const;

 private:
  AppBuilder& note(Facility f, std::string name);

  std::vector<std::string> order_;
  std::vector<Facility> facilities_;
  std::vector<std::function<void(SharedStates&)>> register_state_;
  std::vector<std::string> autostart_args_;
  AppHooks hooks_;
};

// A platform host: builds the application from the builder and the record and
// runs its event loop; answers the loop's exit code, or the fatal start-up
// text. A second instance hands over and answers 0 without any window.
class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual std::expected<int, std::string> run(AppBuilder builder, const Config& config) = 0;
};

}  // namespace hx
