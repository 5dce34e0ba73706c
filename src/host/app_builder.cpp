/*
 * Collects what start-up registers, for a platform host to read later. Calls that name a facility
 * go through note(), which records their order; the others only fill a hook. Setters return the
 * builder so that calls can be chained. Nothing is started here.
 */
#include "host/app_builder.h"

namespace hx {

// order_ also receives the "state:" names from manage(), so its indexes need not match those of
// facilities_.
AppBuilder& AppBuilder::note(Facility f, std::string name) {
  facilities_.push_back(f);
  order_.push_back(std::move(name));
  return *this;
}

AppBuilder& AppBuilder::single_instance(decltype(AppHooks::on_second_instance) callback) {
  hooks_.on_second_instance = std::move(callback);
  return note(Facility::kSingleInstance, "single-instance");
}

AppBuilder& AppBuilder::opener() { return note(Facility::kOpener, "opener"); }

AppBuilder& AppBuilder::notification() { return note(Facility::kNotification, "notification"); }

AppBuilder& AppBuilder::plugin(std::string name, decltype(AppHooks::navigation) navigation_hook) {
  // There is one navigation hook: a later plugin() call replaces it, even with an empty one,
  // though both plugins stay in the lists.
  hooks_.navigation = std::move(navigation_hook);
  return note(Facility::kPlugin, "plugin:" + name);
}

AppBuilder& AppBuilder::updater() { return note(Facility::kUpdater, "updater"); }

AppBuilder& AppBuilder::process() { return note(Facility::kProcess, "process"); }

AppBuilder& AppBuilder::autostart(std::vector<std::string> launch_args) {
  autostart_args_ = std::move(launch_args);
  return note(Facility::kAutostart, "autostart");
}

AppBuilder& AppBuilder::global_shortcut(decltype(AppHooks::shortcut_handler) handler) {
  hooks_.shortcut_handler = std::move(handler);
  return note(Facility::kGlobalShortcut, "global-shortcut");
}

AppBuilder& AppBuilder::invoke_handler(decltype(AppHooks::dispatch) handler) {
  // A hook is no facility, so it leaves no entry in the registration order.
  hooks_.dispatch = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_permission(decltype(AppHooks::permission) handler) {
  hooks_.permission = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_window_event(decltype(AppHooks::window_event) handler) {
  hooks_.window_event = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::on_new_window(decltype(AppHooks::new_window) handler) {
  hooks_.new_window = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::setup(decltype(AppHooks::setup) step) {
  hooks_.setup = std::move(step);
  return *this;
}

void AppBuilder::register_states(SharedStates& states) const {
  // Runs in the order of the manage() calls. Each closure shares ownership of its state, which
  // keeps it alive until the host's store receives it.
  for (const auto& reg : register_state_) reg(states);
}

}  // namespace hx
