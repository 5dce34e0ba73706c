#include "platform/gtk/gtk_host.h"

#include <webkit2/webkit2.h>

#include "platform/gtk/bridge.h"
#include "host/bridge_codec.h"
#include "host/dispatcher.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/page_events.h"
#include "platform/gtk/web_view.h"
#include "core/paths.h"
#include "core/access.h"
#include "platform/gtk/startup_trace.h"
#include "core/guard.h"

namespace hx::gtk {

namespace {

// A window the display server never maps (no window manager yet, a
// misbehaving one) must not keep the shell from setting up for good.
constexpr guint kSetupFallbackMs = 1000;

}  // namespace

GtkHost::GtkHost(const Config& config, AppHooks hooks, RuntimeOptions options, FacilityMaker make_facilities,
                 GMainLoop* loop)
    : config_(config),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      loop_(loop),
      tasks_({"hx-task", 2, 4}),
      blocking_({"hx-blocking", 0, 64}),
      channel_io_({"hx-channel-io", 0, 16}),
      make_facilities_(std::move(make_facilities)) {
  channels_ = std::make_unique<ChannelRegistry>(options_.channel_transport, *this, channel_io_);
  bridge_ = std::make_unique<Bridge>(*this);
  if (hooks_.dispatch) {
    // A command may need what the set-up step brings up (migrated settings,
    // the tray, the mute shortcut): it sees the shell as if set-up had run
    // before the page existed, as it did when nothing overlapped.
    auto dispatch = std::make_shared<decltype(hooks_.dispatch)>(std::move(hooks_.dispatch));
    hooks_.dispatch = [this, dispatch](Host& host, Invocation call) {
      if (set_up_) return (*dispatch)(host, std::move(call));
      hold_until_set_up([&host, dispatch, call = std::move(call)]() mutable { (*dispatch)(host, std::move(call)); });
    };
  }
}

GtkHost::~GtkHost() {
  if (setup_source_ != 0) g_source_remove(setup_source_);
  shut_down();
}

// The page is what takes longest to arrive, so its load is asked for first:
// WebKit launches its processes while the window and the facilities come
// up. Nothing here yields to the loop, so no event, command or callback
// sees a facility before it exists. The set-up step (migration, mute
// shortcut, tray, notification listener, start minimized) waits for the
// window's first frame, holding the page's commands until it is done.
Status GtkHost::start() {
  trace_startup("loop running");
  view_ = create_web_view(*this);
  trace_startup("web view created");
  connect_page_events(*this);
  connect_channel_extension(*this);
  const std::string& url = options_.start_url.empty() ? config_.window.url : options_.start_url;
  webkit_web_view_load_uri(view_, url.c_str());
  trace_startup("load requested");
  MainWindow::Callbacks callbacks{
      [this] { return !hooks_.window_event || hooks_.window_event(*this, "main", WindowEvent::kCloseRequested); },
      [this] {
        channels_->drop_all();
        view_ = nullptr;
        if (hooks_.window_event) (void)hooks_.window_event(*this, "main", WindowEvent::kDestroyed);
      },
      // Out of the frame clock's signal: set-up may hide the window.
      [this] { schedule_setup(0); },
  };
  window_ = std::make_unique<MainWindow>(config_.window, config_.icon, view_, std::move(callbacks));
  trace_startup("window created");
  facilities_ = make_facilities_(*this);
  trace_startup("facilities created");
  schedule_setup(config_.window.visible ? kSetupFallbackMs : 0);
  return {};
}

void GtkHost::schedule_setup(guint delay_ms) {
  if (set_up_) return;
  if (setup_source_ != 0) g_source_remove(setup_source_);
  setup_source_ = g_timeout_add_full(
      G_PRIORITY_HIGH, delay_ms,
      [](gpointer self) -> gboolean {
        run_guarded("the set-up step", [self] {
          auto* host = static_cast<GtkHost*>(self);
          host->setup_source_ = 0;
          host->run_setup();
        });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void GtkHost::run_setup() {
  if (set_up_) return;
  if (hooks_.setup) {
    if (auto r = hooks_.setup(*this); !r) {
      setup_error_ = r.error();
      g_main_loop_quit(loop_);
      return;
    }
  }
  set_up_ = true;
  trace_startup("set-up done");
  auto held = std::move(held_);
  for (auto& action : held) action();
}

void GtkHost::hold_until_set_up(std::move_only_function<void()> action) { held_.push_back(std::move(action)); }

void GtkHost::shut_down() {
  if (window_) window_->destroy();
  channels_->drop_all();
  tasks_.shutdown();
  blocking_.shutdown();
  channel_io_.shutdown();
}

void GtkHost::second_instance(std::vector<std::string> args, std::string cwd, std::string startup_id) {
  if (!set_up_) {
    // Start minimized hides the window in set-up; a second launch after it
    // must still bring the window forward.
    return hold_until_set_up([this, args = std::move(args), cwd = std::move(cwd),
                              startup_id = std::move(startup_id)]() mutable {
      second_instance(std::move(args), std::move(cwd), std::move(startup_id));
    });
  }
  if (window_ && !startup_id.empty()) window_->set_startup_id(std::move(startup_id));
  if (hooks_.on_second_instance) hooks_.on_second_instance(*this, std::move(args), std::move(cwd));
}

Window* GtkHost::window(std::string_view label) {
  if (!window_ || !window_->alive() || label != window_->label()) return nullptr;
  return window_.get();
}

Status GtkHost::emit(std::string_view event, const Json& payload) {
  std::string script = "window.__halvexNative.event(" + dump_for_page(Json(std::string(event))) + "," +
                       dump_for_page(payload) + ")";
  post_main([this, script = std::move(script)] { bridge_->evaluate_for_trusted_page(script); });
  return {};
}

void GtkHost::post_main(std::move_only_function<void()> fn) { queue_.post(std::move(fn)); }

std::expected<std::filesystem::path, std::string> GtkHost::app_data_dir() const {
  return roaming_app_data_dir(config_.identifier);
}

Status GtkHost::request_exit(int code) {
  exit_code_.store(code);
  g_main_loop_quit(loop_);
  return {};
}

std::shared_ptr<Channel> GtkHost::channel(std::uint32_t id) { return channels_->find(id); }

bool GtkHost::page_trusted() const { return is_page_trusted(config_, "main", page_.uri()); }

}  // namespace hx::gtk
