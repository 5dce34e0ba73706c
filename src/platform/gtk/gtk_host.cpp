#include "platform/gtk/gtk_host.h"

#include <webkit2/webkit2.h>

#include "platform/gtk/bridge.h"
#include "host/bridge_codec.h"
#include "platform/gtk/channels.h"
#include "platform/gtk/gtk_window.h"
#include "platform/gtk/page_events.h"
#include "platform/gtk/web_view.h"
#include "core/paths.h"
#include "core/access.h"

namespace hx::gtk {

GtkHost::GtkHost(const Config& config, AppHooks hooks, RuntimeOptions options, HostFacilities facilities,
                 GMainLoop* loop)
    : config_(config),
      hooks_(std::move(hooks)),
      options_(std::move(options)),
      facilities_(std::move(facilities)),
      loop_(loop),
      tasks_({"hx-task", 2, 4}),
      blocking_({"hx-blocking", 0, 64}),
      channel_io_({"hx-channel-io", 0, 16}) {
  channels_ = std::make_unique<ChannelRegistry>(options_.channel_transport, *this, channel_io_);
  bridge_ = std::make_unique<Bridge>(*this);
}

GtkHost::~GtkHost() { shut_down(); }

Status GtkHost::start() {
  view_ = create_web_view(*this);
  MainWindow::Callbacks callbacks{
      [this] { return !hooks_.window_event || hooks_.window_event(*this, "main", WindowEvent::kCloseRequested); },
      [this] {
        channels_->drop_all();
        view_ = nullptr;
        if (hooks_.window_event) (void)hooks_.window_event(*this, "main", WindowEvent::kDestroyed);
      },
  };
  window_ = std::make_unique<MainWindow>(config_.window, config_.icon, view_, std::move(callbacks));
  connect_page_events(*this);
  connect_channel_extension(*this);
  webkit_web_view_load_uri(view_, config_.window.url.c_str());
  if (hooks_.setup) return hooks_.setup(*this);
  return {};
}

void GtkHost::shut_down() {
  if (window_) window_->destroy();
  channels_->drop_all();
  tasks_.shutdown();
  blocking_.shutdown();
  channel_io_.shutdown();
}

void GtkHost::second_instance(std::vector<std::string> args, std::string cwd, std::string startup_id) {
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
