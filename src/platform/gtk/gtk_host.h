#pragma once

#include <glib.h>

#include <atomic>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "host/app_builder.h"
#include "platform/gtk/main_queue.h"
#include "platform/gtk/runtime.h"
#include "host/host.h"
#include "core/config.h"

typedef struct _WebKitWebView WebKitWebView;

namespace hx::gtk {

class Bridge;
class ChannelRegistry;
class MainWindow;

struct HostFacilities {
  std::unique_ptr<OpenerFacility> opener;
  std::unique_ptr<NotificationFacility> notifications;
  std::unique_ptr<AutostartFacility> autostart;
  std::unique_ptr<GlobalShortcutFacility> global_shortcut;
  std::unique_ptr<TrayFacility> tray;
};

// What the window's top frame shows: the address of the committed document
// (and its same-document changes), never the target of a load still in
// flight, so a document cannot borrow the rights of the page it is leaving
// for.
class PageState {
 public:
  const std::string& uri() const { return uri_; }
  void set_uri(std::string uri) { uri_ = std::move(uri); }
  // A failed load whose address the navigation hook has already judged.
  const std::string& judged_failure() const { return judged_failure_; }
  void set_judged_failure(std::string uri) { judged_failure_ = std::move(uri); }
  // The last service page (http or https on a service host) that
  // committed: what a refused document is replaced with.
  const std::string& service_uri() const { return service_uri_; }
  void set_service_uri(std::string uri) { service_uri_ = std::move(uri); }

 private:
  std::string uri_;
  std::string judged_failure_;
  std::string service_uri_;
};


// Makes the facilities once the page is loading (main thread).
using FacilityMaker = std::move_only_function<HostFacilities(Host&)>;

class GtkHost final : public Host {
 public:
  GtkHost(const Config& config, AppHooks hooks, RuntimeOptions options, FacilityMaker make_facilities,
          GMainLoop* loop);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Starts loading the record's address, creates the main window and the
  // facilities; the set-up step follows once the window's first frame is
  // on screen. Main thread, once the loop runs.
  Status start();
  // A failure of the set-up step, which ended the loop; empty otherwise.
  const std::string& setup_error() const { return setup_error_; }
  // Destroys the window (the window-event hook sees it) and stops the pools.
  void shut_down();
  int exit_code() const { return exit_code_.load(); }
  // A second launch reached us (main thread).
  void second_instance(std::vector<std::string> args, std::string cwd, std::string startup_id);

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
  OpenerFacility& opener() override { return *facilities_.opener; }
  AutostartFacility& autostart() override { return *facilities_.autostart; }
  GlobalShortcutFacility& global_shortcut() override { return *facilities_.global_shortcut; }
  TrayFacility& tray() override { return *facilities_.tray; }
  NotificationFacility& notifications() override { return *facilities_.notifications; }

  // --- for the page's pieces (main thread) ---
  const Config& config() const { return config_; }
  const AppHooks& hooks() const { return hooks_; }
  const RuntimeOptions& options() const { return options_; }
  PageState& page() { return page_; }
  Bridge& bridge() { return *bridge_; }
  ChannelRegistry& channels() { return *channels_; }
  WorkerPool& channel_io() { return channel_io_; }
  WebKitWebView* web_view() const { return view_; }
  // Whether the top frame's current document may use the bridge.
  bool page_trusted() const;

 private:
  const Config& config_;
  AppHooks hooks_;
  RuntimeOptions options_;
  HostFacilities facilities_;
  GMainLoop* loop_;
  std::atomic<int> exit_code_{0};
  MainQueue queue_;
  SharedStates states_;
  WorkerPool tasks_;
  WorkerPool blocking_;
  WorkerPool channel_io_;
  PageState page_;
  std::unique_ptr<ChannelRegistry> channels_;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<MainWindow> window_;
  WebKitWebView* view_ = nullptr;  // owned by the window's widget tree

  // Until the set-up step has run, the page's commands and a second launch
  // wait here, in arrival order, and then go on as if they came after it.
  void schedule_setup(guint delay_ms);
  void run_setup();
  void hold_until_set_up(std::move_only_function<void()> action);
  FacilityMaker make_facilities_;
  bool set_up_ = false;
  std::vector<std::move_only_function<void()>> held_;
  guint setup_source_ = 0;  // the pending set-up step
  std::string setup_error_;
};

}  // namespace hx::gtk
