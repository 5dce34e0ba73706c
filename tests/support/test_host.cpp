/*
 * Runs the application's hooks against a host whose window, channels, hotkeys, opener, tray and
 * notifications live in memory, so a test can drive a command and then read back its effects. A
 * test calls invoke, which queues the call for the main-loop thread, where dispatch passes it to
 * the builder's hook, and blocks until the answer arrives. The recorders keep their own logs under
 * their own mutexes, while the host's mutex covers the main queue, events, exit code and channels.
 * Calls that wait for the main loop must come from another thread, since the loop can't run the
 * job while it is itself waiting. The rest supplies fixed configurations, and temporary folders
 * and environment variables that are undone on destruction.
 */
#include "test_host.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdlib>
#include <future>
#include <random>

#include "core/paths.h"
#include "app/startup.h"
#include "core/log_testing.h"
#include "settings/autostart.h"

namespace hx::test {

// --- window ---

Status RecordingWindow::record(std::string op) {
  // Locks the mutex itself, and std::mutex is not recursive, so the callers close their own locked
  // block before calling this.
  std::lock_guard lock(mutex_);
  ops_.push_back(std::move(op));
  return {};
}

Status RecordingWindow::show() {
  {
    std::lock_guard lock(mutex_);
    state_.visible = true;
  }
  return record("show");
}

// Hiding also drops focus, whereas show leaves focus alone: a window that is shown again is
// unfocused until set_focus.
Status RecordingWindow::hide() {
  {
    std::lock_guard lock(mutex_);
    state_.visible = false;
    state_.focused = false;
  }
  return record("hide");
}

Status RecordingWindow::unminimize() {
  {
    std::lock_guard lock(mutex_);
    state_.minimized = false;
  }
  return record("unminimize");
}

Status RecordingWindow::set_focus() {
  {
    std::lock_guard lock(mutex_);
    state_.focused = true;
  }
  return record("set_focus");
}

Window::State RecordingWindow::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// Changes the state without logging an operation, so operations() lists only what came through the
// Window interface.
void RecordingWindow::minimize() {
  std::lock_guard lock(mutex_);
  state_.minimized = true;
}

std::vector<std::string> RecordingWindow::operations() const {
  std::lock_guard lock(mutex_);
  return ops_;
}

void RecordingWindow::clear_operations() {
  std::lock_guard lock(mutex_);
  ops_.clear();
}

// --- channel ---

Status RecordingChannel::send_json(const Json& message) {
  // A dropped channel refuses the message before recording it; what was sent earlier stays
  // readable through messages().
  if (dropped_) return std::unexpected("channel closed");
  std::lock_guard lock(mutex_);
  messages_.push_back(Message{false, message, {}});
  return {};
}

Status RecordingChannel::send_bytes(std::span<const std::uint8_t> bytes) {
  if (dropped_) return std::unexpected("channel closed");
  std::lock_guard lock(mutex_);
  // The span does not own its bytes, so they are copied to outlive the call.
  messages_.push_back(Message{true, {}, {bytes.begin(), bytes.end()}});
  return {};
}

std::vector<Message> RecordingChannel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

// --- global shortcuts ---

std::expected<HotkeyId, std::string> FakeGlobalShortcuts::parse(std::string_view candidate) {
  // Reads tokens from left to right: each one followed by '+' must be a modifier, and the last
  // must be the key. "control+shift+k" sets bit 1, then bit 2, giving modifiers 3, and ends with
  // key 'K' (75). Modifiers match in lower case only, and repeating one changes nothing because
  // the bits are or-ed.
  HotkeyId id;
  std::string_view rest = candidate;
  for (;;) {
    const auto plus = rest.find('+');
    const std::string_view token = rest.substr(0, plus);
    if (plus == std::string_view::npos) {
      // Reached for empty text and for a trailing '+', as in "control+".
      if (token.empty()) return std::unexpected("Couldn't recognize \"\" as a valid key");
      if (token.size() == 1 && std::isalnum(static_cast<unsigned char>(token[0]))) {
        // Upper-casing makes "k" and "K" the same hotkey, so they collide on registration.
        id.key = static_cast<std::uint32_t>(std::toupper(static_cast<unsigned char>(token[0])));
        return id;
      }
      // Two or three characters leave room for one or two digits; a lone "F" was already taken as
      // a letter above.
      if (token.size() >= 2 && token.size() <= 3 && (token[0] == 'F' || token[0] == 'f')) {
        const int n = std::atoi(std::string(token.substr(1)).c_str());
        if (n >= 1 && n <= 24) {
          // The offset keeps function keys clear of the character codes: F5 becomes 0x1005, while
          // 'F' stays 0x46.
          id.key = 0x1000u + static_cast<std::uint32_t>(n);
          return id;
        }
      }
      return std::unexpected(fmt::format("Couldn't recognize \"{}\" as a valid key", token));
    }
    if (token == "control") id.modifiers |= 1;
    else if (token == "shift") id.modifiers |= 2;
    else if (token == "alt") id.modifiers |= 4;
    else if (token == "super") id.modifiers |= 8;
    else return std::unexpected(fmt::format("Couldn't recognize \"{}\" as a valid modifier", token));
    rest = rest.substr(plus + 1);
  }
}

Status FakeGlobalShortcuts::register_hotkey(const HotkeyId& id) {
  std::lock_guard lock(mutex_);
  // A hotkey held elsewhere and one registered here already give the same error, so registering
  // twice without unregistering fails.
  if (taken_.contains(id) || registered_.contains(id)) {
    return std::unexpected("HotKey already registered");
  }
  registered_.insert(id);
  return {};
}

Status FakeGlobalShortcuts::unregister_hotkey(const HotkeyId& id) {
  std::lock_guard lock(mutex_);
  // The planned failure is used up by one call, and the hotkey stays registered, so a second
  // attempt can succeed.
  if (fail_unregister_) {
    auto text = std::move(*fail_unregister_);
    fail_unregister_.reset();
    return std::unexpected(std::move(text));
  }
  if (registered_.erase(id) == 0) return std::unexpected("HotKey not registered");
  return {};
}

void FakeGlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void FakeGlobalShortcuts::take_by_other_program(const HotkeyId& id) {
  std::lock_guard lock(mutex_);
  taken_.insert(id);
}

void FakeGlobalShortcuts::fail_next_unregister(std::string text) {
  std::lock_guard lock(mutex_);
  fail_unregister_ = std::move(text);
}

std::set<HotkeyId> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  return registered_;
}

void FakeGlobalShortcuts::fire(const HotkeyId& id, KeyState state) {
  // The handler is copied under the lock and called after it is released, so it may register or
  // unregister hotkeys without deadlocking. It runs on the thread that called fire, and hotkeys
  // that aren't registered are ignored.
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (!registered_.contains(id)) return;
    handler = handler_;
  }
  if (handler) handler(id, state);
}

// --- opener, tray, notifications ---

Status FakeOpener::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  // Unlike the one-time hotkey failure, this text stays set and fails each later open; failed
  // opens are not recorded.
  if (failure_) return std::unexpected(*failure_);
  opened_.emplace_back(url);
  return {};
}

Status FakeOpener::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  opened_.push_back(path.string());
  return {};
}

std::vector<std::string> FakeOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeOpener::fail_with(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

Status FakeTray::create(std::string_view tip, const std::vector<TrayMenuItem>& items,
                        Handler h) {
  // A failed create leaves the tooltip, menu and handler as they were.
  if (failure) return std::unexpected(*failure);
  tooltip = tip;
  menu = items;
  handler = std::move(h);
  return {};
}

void FakeNotifications::show(const NotificationRequest& request, ShowDone done) {
  if (failure) return done(std::unexpected(*failure));
  // Recorded before the answer, so a held notification already appears in `shown`; a failed one
  // never does.
  shown.push_back(request);
  if (hold) {
    held.push_back(std::move(done));
    return;
  }
  done({});
}

void FakeNotifications::set_action_handler(ActionHandler handler) {
  action_handler = std::move(handler);
}

// --- host ---

TestHost::TestHost(Options options, Config config)
    : options_(std::move(options)),
      config_(std::make_shared<const Config>(std::move(config))),
      tasks_({"hx-task", 2, 2}),
      blocking_({"hx-blocking", 0, 16}),
      main_window_(std::make_unique<RecordingWindow>("main")),
      autostart_(options_.autostart ? std::move(options_.autostart)
                                    : make_autostart_facility(config_->product_name,
                                                              config_->identifier, {})) {
  // The application's own wiring, taken over as the platform host takes it:
  // the shared states, the hotkey handler and the hooks.
  const AppBuilder builder = make_app_builder(config_);
  // States and hooks are in place before the main thread starts at the end, so no queued job can
  // see them half set up.
  builder.register_states(states_);
  hooks_ = builder.hooks();
  if (hooks_.shortcut_handler) {
    shortcuts_.set_handler([this](const HotkeyId& id, KeyState state) {
      hooks_.shortcut_handler(*this, id, state);
    });
  }
  main_thread_ = std::thread([this] { main_loop(); });
}

TestHost::~TestHost() {
  // The pools are shut down while the main loop still runs, so jobs they post by then still get
  // executed.
  tasks_.shutdown();
  blocking_.shutdown();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  main_thread_.join();
}

void TestHost::main_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !main_queue_.empty(); });
    // Stopping takes effect only once the queue is empty, so work already queued runs before the
    // thread ends.
    if (main_queue_.empty()) return;
    auto fn = std::move(main_queue_.front());
    main_queue_.pop_front();
    // The job runs unlocked because it may call post_main, emit or other methods that take this
    // mutex.
    lock.unlock();
    fn();
    lock.lock();
    cv_.notify_all();
  }
}

Window* TestHost::window(std::string_view label) {
  if (main_window_ && label == main_window_->label()) return main_window_.get();
  return nullptr;
}

void TestHost::remove_main_window() {
  // Destroying the window on the main thread keeps it from vanishing in the middle of a job there;
  // afterwards window("main") returns null.
  run_on_main([this] { main_window_.reset(); });
}

Status TestHost::emit(std::string_view event, const Json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(event), payload});
  return {};
}

void TestHost::post_main(std::move_only_function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    main_queue_.push_back(std::move(fn));
  }
  cv_.notify_all();
}

std::expected<std::filesystem::path, std::string> TestHost::app_data_dir() const {
  if (!options_.app_data_dir) return std::unexpected("no application data folder in this test");
  return *options_.app_data_dir;
}

Status TestHost::request_exit(int code) {
  // Only records the code, the latest call winning; the main loop keeps running.
  std::lock_guard lock(mutex_);
  exit_code_ = code;
  return {};
}

std::shared_ptr<Channel> TestHost::channel(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : it->second;
}

std::shared_ptr<RecordingChannel> TestHost::create_channel() {
  std::lock_guard lock(mutex_);
  // Ids count up from 1 and are not reused; the map keeps each channel alive, so a dropped one can
  // still be looked up.
  auto ch = std::make_shared<RecordingChannel>(next_channel_++);
  channels_[ch->id()] = ch;
  return ch;
}

void TestHost::run_on_main(std::move_only_function<void()> fn) {
  std::promise<void> done;
  auto future = done.get_future();
  // Capturing by reference is sound because this function waits until the job has finished with fn
  // and done.
  post_main([&] {
    fn();
    done.set_value();
  });
  future.wait();
}

void TestHost::drain_main() {
  // The queue is first in, first out, so everything posted earlier has run when this empty job
  // ends. Jobs posted meanwhile may still be waiting behind it.
  run_on_main([] {});
}

CommandResult TestHost::invoke(std::string_view name, Json args, std::optional<std::string> window,
                               std::optional<std::string> page_url) {
  std::promise<CommandResult> answer;
  auto future = answer.get_future();
  // The answer may come from any thread, but it must come exactly once: without it, the wait below
  // never ends.
  Invocation call{std::string(name), std::move(args), window.value_or("main"),
                  page_url.value_or(config_->window.url),
                  [&answer](CommandResult r) { answer.set_value(std::move(r)); }};
  post_main([this, call = std::move(call)]() mutable { dispatch(std::move(call)); });
  return future.get();
}

void TestHost::dispatch(Invocation call) { hooks_.dispatch(*this, std::move(call)); }

std::vector<Event> TestHost::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

void TestHost::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::optional<int> TestHost::exit_code() const {
  std::lock_guard lock(mutex_);
  return exit_code_;
}

BuildValues test_build_values() {
  // The release values, spelled out: a build made for another service, under
  // another identity or with another key runs the same tests.
  return BuildValues{
      "Halvex",
      "0.3.8",
      "chat.halvex.desktop",
      "app.halvex.voice",
      "halvex.chat",
      "halvex.app",
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgREY5QTQ2ODU3RTk2ODY5ClJXUnBhT2xYYUtUNURRTDhZ"
      "QkViM0Q5aU1xNG0rVHh5eUR2REw2YVQyV1RDZGdBTzBxbWpiWmUvCg==",
      "",
  };
}

Config test_config() { return make_config(test_build_values()); }

Config service_config(const std::string& host, const std::string& second) {
  Config c = test_config();
  c.service_hosts = service_host_names(host, second);
  // The origins are rebuilt from service_hosts, so the two lists always name the same hosts and
  // none from the base configuration remains.
  c.access.remote_origins.clear();
  for (const auto& name : c.service_hosts) c.access.remote_origins.push_back("https://" + name);
  c.access.local_origin = "halvex://app";
  c.window.url = "https://" + host + "/app/?shell=" + c.version;
  return c;
}

// --- temp dir, env ---

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // Two 32-bit draws form one 16-digit hexadecimal name: 1 and 2 give
    // "hx-test-0000000100000002".
    path_ = base / fmt::format("hx-test-{:016x}", (std::uint64_t{rd()} << 32) | rd());
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name in use leads to a
    // new draw and is never shared.
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  // The main log keeps its file open for the life of the process; a test
  // that pointed the logs here must not leave it holding a file in a removed
  // folder (Windows cannot finish removing such a folder at all).
  detail::reset_main_log_for_tests();
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value must be read before the new one is set. Objects for the same variable have to be
  // destroyed in reverse order to bring back the first value.
  old_ = env_utf8(name_.c_str());
  (void)set_env_var(name_, value);
}

ScopedEnv::~ScopedEnv() { (void)set_env_var(name_, old_); }

}  // namespace hx::test
