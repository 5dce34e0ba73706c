#include "capture_video/portal_screencast_linux.h"

#include <fmt/format.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/random_token.h"

namespace hx {

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// The calls themselves answer at once; the picker's answer comes later, as
// the Response signal, and is waited for without a bound.
constexpr int kCallTimeoutMs = 10000;
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

constexpr std::uint32_t kCursorEmbedded = 2;
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Restore tokens and persist_mode came with version 4 of the interface.
constexpr std::uint32_t kPersistVersion = 4;

// Makes `context` the thread's default while alive, so that signal
// subscriptions made meanwhile are dispatched in it.
class ThreadDefault {
 public:
  explicit ThreadDefault(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ThreadDefault() { g_main_context_pop_thread_default(context_); }
  ThreadDefault(const ThreadDefault&) = delete;
  ThreadDefault& operator=(const ThreadDefault&) = delete;

 private:
  GMainContext* context_;
};

// The bus name in the form the portal puts in its object paths.
std::string sender_path_part(GDBusConnection* bus) {
  std::string name = g_dbus_connection_get_unique_name(bus);
  if (!name.empty() && name.front() == ':') name.erase(0, 1);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::string new_token() { return "hx" + random_token().substr(0, 16); }

struct Response {
  bool arrived = false;
  std::uint32_t code = 2;
  glib::Variant results;
};

void on_response(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                 gpointer user_data) {
  auto* response = static_cast<Response*>(user_data);
  if (response->arrived || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) return;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response->code, &results);
  response->results.reset(results);
  response->arrived = true;
}

void on_session_closed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
                       gpointer user_data) {
  *static_cast<bool*>(user_data) = true;
}

// One portal request: `method` with `parameters` whose options carry the
// handle token, then its Response. The error names the step for the page.
class Requests {
 public:
  Requests(GDBusConnection* bus, GMainContext* context, const std::atomic<bool>* stop)
      : bus_(bus), context_(context), stop_(stop), sender_(sender_path_part(bus)) {}

  std::expected<glib::Variant, std::string> call(const char* method, const char* step, const std::string& token,
                                                 GVariant* parameters) {
    glib::Variant owned_parameters(g_variant_ref_sink(parameters));
    const std::string request_path =
        fmt::format("/org/freedesktop/portal/desktop/request/{}/{}", sender_, token);
    Response response;
    const unsigned subscription = g_dbus_connection_signal_subscribe(
        // Only the portal may answer: the request path is guessable, and a
        // forged answer would name the stream and the token to keep.
        bus_, kPortalBusName, kRequestInterface, "Response", request_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        on_response, &response, nullptr);
    auto answer = [&]() -> std::expected<glib::Variant, std::string> {
      glib::Error error;
      glib::Variant reply(g_dbus_connection_call_sync(bus_, kPortalBusName, kPortalObjectPath, kScreenCastInterface,
                                                      method, owned_parameters.get(), G_VARIANT_TYPE("(o)"),
                                                      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, error.out()));
      if (!reply) {
        return std::unexpected(
            fmt::format("портал демонстрации экрана не выполнил {} ({}): {}", method, step, glib::message(error)));
      }
      while (!response.arrived) {
        while (g_main_context_iteration(context_, FALSE)) {
        }
        if (response.arrived) break;
        if (stop_ != nullptr && stop_->load()) {
          // The picker may still be open: closing the request takes it away.
          g_dbus_connection_call(bus_, kPortalBusName, request_path.c_str(), kRequestInterface, "Close", nullptr,
                                 nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
          return std::unexpected(std::string("демонстрация остановлена до выбора источника"));
        }
        std::this_thread::sleep_for(kWaitSlice);
      }
      if (response.code == 1) return std::unexpected(std::string(kPortalCancelledText));
      if (response.code != 0) {
        return std::unexpected(fmt::format("портал демонстрации экрана отказал: {} (код ответа {})", step,
                                           response.code));
      }
      return std::move(response.results);
    }();
    g_dbus_connection_signal_unsubscribe(bus_, subscription);
    return answer;
  }

 private:
  GDBusConnection* bus_;
  GMainContext* context_;
  const std::atomic<bool>* stop_;
  std::string sender_;
};

std::optional<std::string> string_result(GVariant* results, const char* key) {
  glib::Variant value(g_variant_lookup_value(results, key, nullptr));
  if (!value) return std::nullopt;
  if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING) ||
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) {
    return std::string(g_variant_get_string(value.get(), nullptr));
  }
  return std::nullopt;
}

}  // namespace

std::expected<PortalScreencast, std::string> PortalScreencast::start(std::uint32_t type, const ScreencastOffer& offer,
                                                                     const std::optional<std::string>& restore_token,
                                                                     const std::atomic<bool>* stop) {
  PortalScreencast cast;
  glib::Error error;
  cast.bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!cast.bus_) return std::unexpected(std::string("нет сеансовой шины D-Bus: ") + glib::message(error));
  cast.context_.reset(g_main_context_new());
  ThreadDefault thread_default(cast.context_.get());
  Requests requests(cast.bus_.get(), cast.context_.get(), stop);

  {
    const std::string token = new_token();
    const std::string session_token = new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(session_token.c_str()));
    auto results = requests.call("CreateSession", "создание сеанса", token, g_variant_new("(a{sv})", &options));
    if (!results) return std::unexpected(results.error());
    auto session = string_result(results->get(), "session_handle");
    if (!session || !g_variant_is_object_path(session->c_str())) {
      return std::unexpected(std::string("портал демонстрации экрана не назвал сеанс"));
    }
    cast.session_path_ = std::move(*session);
    cast.closed_subscription_ = g_dbus_connection_signal_subscribe(
        cast.bus_.get(), kPortalBusName, kSessionInterface, "Closed", cast.session_path_.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_session_closed, cast.closed_.get(), nullptr);
  }

  {
    const std::string token = new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(type & offer.source_types));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (offer.cursor_modes & kCursorEmbedded) {
      g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorEmbedded));
    }
    if (offer.version >= kPersistVersion) {
      g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (restore_token && !restore_token->empty()) {
        g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(restore_token->c_str()));
      }
    }
    auto results = requests.call("SelectSources", "выбор источника", token,
                                 g_variant_new("(oa{sv})", cast.session_path_.c_str(), &options));
    if (!results) return std::unexpected(results.error());
  }

  {
    const std::string token = new_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    auto results =
        requests.call("Start", "запуск демонстрации", token,
                      g_variant_new("(osa{sv})", cast.session_path_.c_str(), "", &options));
    if (!results) return std::unexpected(results.error());
    glib::Variant streams(g_variant_lookup_value(results->get(), "streams", G_VARIANT_TYPE("a(ua{sv})")));
    if (!streams || g_variant_n_children(streams.get()) == 0) {
      return std::unexpected(std::string("портал демонстрации экрана не передал ни одного потока"));
    }
    GVariant* properties = nullptr;
    g_variant_get_child(streams.get(), 0, "(u@a{sv})", &cast.node_id_, &properties);
    glib::Variant owned_properties(properties);
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (g_variant_lookup(properties, "size", "(ii)", &width, &height) && width > 0 && height > 0) {
      cast.size_ = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    }
    cast.restore_token_ = string_result(results->get(), "restore_token").value_or("");
  }
  log_line(fmt::format("[capture-video] портал начал демонстрацию: узел PipeWire {}, размер {}×{}{}", cast.node_id_,
                       cast.size_.width, cast.size_.height,
                       cast.restore_token_.empty() ? "" : ", выбор запомнен до отзыва"));
  return cast;
}

PortalScreencast::PortalScreencast(PortalScreencast&& other) noexcept
    : bus_(std::move(other.bus_)),
      context_(std::move(other.context_)),
      session_path_(std::exchange(other.session_path_, {})),
      closed_subscription_(std::exchange(other.closed_subscription_, 0)),
      closed_(std::move(other.closed_)),
      node_id_(other.node_id_),
      size_(other.size_),
      restore_token_(std::move(other.restore_token_)) {}

PortalScreencast::~PortalScreencast() {
  if (!bus_) return;
  if (closed_subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), closed_subscription_);
  if (!session_path_.empty() && !(closed_ && *closed_)) {
    glib::Variant reply(g_dbus_connection_call_sync(bus_.get(), kPortalBusName, session_path_.c_str(),
                                                    kSessionInterface, "Close", nullptr, nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  }
  if (context_) {
    // Lets the subscriptions' last references go where they were made.
    ThreadDefault thread_default(context_.get());
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
  }
}

std::expected<int, std::string> PortalScreencast::open_pipewire_remote() {
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  glib::Error error;
  GUnixFDList* fd_list = nullptr;
  glib::Variant reply(g_dbus_connection_call_with_unix_fd_list_sync(
      bus_.get(), kPortalBusName, kPortalObjectPath, kScreenCastInterface, "OpenPipeWireRemote",
      g_variant_new("(oa{sv})", session_path_.c_str(), &options), G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE,
      kCallTimeoutMs, nullptr, &fd_list, nullptr, error.out()));
  glib::FdList fds(fd_list);
  if (!reply) {
    return std::unexpected(fmt::format("портал не открыл соединение с PipeWire: {}", glib::message(error)));
  }
  std::int32_t index = -1;
  g_variant_get(reply.get(), "(h)", &index);
  if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds.get())) {
    return std::unexpected(std::string("портал не передал дескриптор соединения с PipeWire"));
  }
  const int fd = g_unix_fd_list_get(fds.get(), index, error.out());
  if (fd < 0) return std::unexpected(fmt::format("дескриптор PipeWire не получен: {}", glib::message(error)));
  return fd;
}

void PortalScreencast::pump() {
  ThreadDefault thread_default(context_.get());
  while (g_main_context_iteration(context_.get(), FALSE)) {
  }
}

bool PortalScreencast::closed() {
  if (!context_) return true;
  pump();
  return *closed_;
}

}  // namespace hx
