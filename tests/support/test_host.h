#pragma once

// An in-process webview host for unit tests: a real main-loop thread, real
// task and blocking pools, a window that records what was done to it, and
// facilities that are fakes only at the platform boundary. Its shared
// states and hooks come from the application's own builder, wired as the
// platform host wires them, so commands are driven exactly as the page would
// drive them: through the real dispatcher with its access check.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/app_builder.h"
#include "host/host.h"
#include "core/config.h"
#include "host/dispatcher.h"

namespace hx::test {

class RecordingWindow : public Window {
 public:
  explicit RecordingWindow(std::string label) : label_(std::move(label)) {}
  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  State state() const override;

  void minimize();
  std::vector<std::string> operations() const;
  void clear_operations();

 private:
  Status record(std::string op);
  std::string label_;
  mutable std::mutex mutex_;
  std::vector<std::string> ops_;
  State state_{true, false, false, "Halvex", 1280, 800, 1.0};
};

struct Message {
  bool binary = false;
  Json json;
  std::vector<std::uint8_t> bytes;
};

class RecordingChannel : public Channel {
 public:
  explicit RecordingChannel(std::uint32_t id) : id_(id) {}
  std::uint32_t id() const override { return id_; }
  Status send_json(const Json& message) override;
  Status send_bytes(std::span<const std::uint8_t> bytes) override;
  void drop() { dropped_ = true; }
  std::vector<Message> messages() const;

 private:
  std::uint32_t id_;
  std::atomic<bool> dropped_{false};
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};

// Hotkeys by text: modifiers control/shift/alt/super, then one key of
// letters, digits or F1..F24. Anything else does not parse.
class FakeGlobalShortcuts : public GlobalShortcutFacility {
 public:
  std::expected<HotkeyId, std::string> parse(std::string_view candidate) override;
  Status register_hotkey(const HotkeyId& id) override;
  Status unregister_hotkey(const HotkeyId& id) override;
  void set_handler(Handler handler) override;

  // Another program holds this hotkey.
  void take_by_other_program(const HotkeyId& id);
  // The next unregistration fails with this text.
  void fail_next_unregister(std::string text);
  std::set<HotkeyId> registered() const;
  void fire(const HotkeyId& id, KeyState state);

 private:
  mutable std::mutex mutex_;
  std::set<HotkeyId> registered_;
  std::set<HotkeyId> taken_;
  std::optional<std::string> fail_unregister_;
  Handler handler_;
};

class FakeOpener : public OpenerFacility {
 public:
  Status open_url(std::string_view url) override;
  Status open_path(const std::filesystem::path& path) override;
  std::vector<std::string> opened() const;
  void fail_with(std::string text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

class FakeTray : public TrayFacility {
 public:
  Status create(std::string_view tooltip, const std::vector<TrayMenuItem>& menu,
                Handler handler) override;
  bool shown() const override { return has_tray_host; }
  bool has_tray_host = true;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  Handler handler;
  std::optional<std::string> failure;
};

class FakeNotifications : public NotificationFacility {
 public:
  void show(const NotificationRequest& request, ShowDone done) override;
  void set_action_handler(ActionHandler handler) override;
  std::vector<NotificationRequest> shown;
  ActionHandler action_handler;
  // Set: every show fails with this text.
  std::optional<std::string> failure;
  // Set: shows are not answered until the test calls their `held` answers,
  // as a server that is slow to answer.
  bool hold = false;
  std::vector<ShowDone> held;
};

struct Event {
  std::string name;
  Json payload;
};

class TestHost : public Host {
 public:
  struct Options {
    // Null: the host cannot name its application data folder.
    std::optional<std::filesystem::path> app_data_dir;
    // The real autostart facility of the platform when null.
    std::unique_ptr<AutostartFacility> autostart;
  };

  TestHost(Options options, Config config);
  ~TestHost() override;

  // --- Host ---
  Window* window(std::string_view label) override;
  Status emit(std::string_view event, const Json& payload) override;
  void post_main(std::move_only_function<void()> fn) override;
  WorkerPool& task_pool() override { return tasks_; }
  WorkerPool& blocking_pool() override { return blocking_; }
  std::expected<std::filesystem::path, std::string> app_data_dir() const override;
  Status request_exit(int code) override;
  SharedStates& states() override { return states_; }
  std::shared_ptr<Channel> channel(std::uint32_t id) override;
  OpenerFacility& opener() override { return opener_; }
  AutostartFacility& autostart() override { return *autostart_; }
  GlobalShortcutFacility& global_shortcut() override { return shortcuts_; }
  TrayFacility& tray() override { return tray_; }
  NotificationFacility& notifications() override { return notifications_; }

  // --- driving it as the page would ---
  // Calls `name` from window `window` on the page at `page_url` (defaults:
  // main, the configured web client address) and waits for the answer.
  CommandResult invoke(std::string_view name, Json args = Json::object(),
                       std::optional<std::string> window = std::nullopt,
                       std::optional<std::string> page_url = std::nullopt);
  // A channel the page created; its serialised form is "__CHANNEL__:<id>".
  std::shared_ptr<RecordingChannel> create_channel();
  // Runs fn on the main thread and waits for it.
  void run_on_main(std::move_only_function<void()> fn);
  // Waits until every posted main-thread function has run.
  void drain_main();

  std::vector<Event> events() const;
  void clear_events();
  std::optional<int> exit_code() const;
  RecordingWindow& main_window() { return *main_window_; }
  FakeGlobalShortcuts& shortcuts() { return shortcuts_; }
  FakeOpener& fake_opener() { return opener_; }
  FakeTray& fake_tray() { return tray_; }
  FakeNotifications& fake_notifications() { return notifications_; }
  const Config& config() const { return *config_; }
  // The builder's hooks, as the platform host calls them.
  const AppHooks& hooks() const { return hooks_; }
  // Hands a call to the builder's dispatch hook on the calling thread (which
  // must then act as the main thread); the answer goes to `call.respond`.
  void dispatch(Invocation call);
  void remove_main_window();

 private:
  void main_loop();

  Options options_;
  std::shared_ptr<const Config> config_;
  AppHooks hooks_;
  SharedStates states_;
  WorkerPool tasks_;
  WorkerPool blocking_;
  std::unique_ptr<RecordingWindow> main_window_;
  std::unique_ptr<AutostartFacility> autostart_;
  FakeGlobalShortcuts shortcuts_;
  FakeOpener opener_;
  FakeTray tray_;
  FakeNotifications notifications_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::move_only_function<void()>> main_queue_;
  bool stopping_ = false;
  std::vector<Event> events_;
  std::optional<int> exit_code_;
  std::map<std::uint32_t, std::shared_ptr<RecordingChannel>> channels_;
  std::uint32_t next_channel_ = 1;
  std::thread main_thread_;
};

// A host whose task pool has a single thread, so "every hand-over so far has
// finished" is one more job run to completion.
class OneTaskHost : public TestHost {
 public:
  using TestHost::TestHost;
  WorkerPool& task_pool() override { return one_thread_; }
  void drain_tasks() {
    std::promise<void> done;
    auto finished = done.get_future();
    one_thread_.submit({[&done] { done.set_value(); }, [&done](const std::string&) { done.set_value(); }});
    finished.wait();
  }

 private:
  WorkerPool one_thread_{{"hx-task", 1, 1}};
};

// Fixed values like the release ones, whatever this build was made with.
BuildValues test_build_values();

// The record made from test_build_values(): what every test that needs a
// configuration uses.
Config test_config();

// The fixed record with the given service host and second domain: their four
// origins trusted, the shell's content at halvex://app, the window on the
// first host's client address.
Config service_config(const std::string& host, const std::string& second);

// A fresh empty folder under the system temporary folder, removed on
// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object (nullopt
// unsets it) and restores the previous value.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace hx::test
