// Drives the real GTK host with a bundled page that checks what the page
// receives over the bridge, then exits 0 when every check held. The page
// reports its failures; this side prints them.
//
//   hx_bridge_check [--transport=extension|stream|evaluate]
//
// Needs a display and a session bus (ctest runs it under xvfb-run and
// dbus-run-session).

#include <glib.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/runtime.h"
#include "host/args.h"
#include "app/commands.h"
#include "core/config.h"
#include "host/dispatcher.h"
#include "tests/bridge/check_html.h"

namespace {

using hx::Json;

// Every byte depends on the message's sequence number and its position, so
// a lost, repeated, reordered or shifted chunk shows.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seq) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>((seq * 31 + k) & 0xff);
  return bytes;
}

constexpr guint kTimeoutSeconds = 120;

}  // namespace

int main(int argc, char** argv) {
  hx::gtk::RuntimeOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--transport=")) {
      if (auto t = hx::gtk::channel_transport_named(arg.substr(12))) options.channel_transport = *t;
    }
  }
  options.local_content = [](std::string_view path) -> std::optional<hx::gtk::LocalFile> {
    if (path != "/check.html") return std::nullopt;
    const auto& page = hx::gtk::embedded::kCheckHtml;
    return hx::gtk::LocalFile{"text/html", {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}};
  };

  static hx::Config config = hx::make_config();
  config.identifier = "chat.halvex.bridge-check";
  config.window.url = "halvex://app/check.html";

  std::mutex held_mutex;
  std::shared_ptr<hx::Channel> held;  // a channel of the first document
  std::vector<std::jthread> senders;
  int exit_code = 1;
  std::shared_ptr<hx::Dispatcher> dispatcher;

  hx::AppBuilder builder;
  builder.invoke_handler([&](hx::Host& host, hx::Invocation call) {
    const std::string name = call.name;
    auto channel = [&] {
      return hx::Args(name, call.args, [&host](std::uint32_t id) { return host.channel(id); }).channel("onData");
    };
    if (name == "check:mixed" || name == "check:big") {
      auto ch = channel();
      if (!ch) return call.respond(std::unexpected(ch.error()));
      const auto count = call.args.value("count", std::uint32_t{0});
      const auto size = call.args.value("size", std::size_t{0});
      // Senders are threads of their own, as captures are.
      senders.emplace_back([ch = *ch, count, size, mixed = name == "check:mixed"] {
        for (std::uint32_t i = 0; i < count; ++i) {
          hx::Status r;
          if (!mixed) {
            r = ch->send_bytes(pattern(size, i));
          } else if (i % 3 == 0) {
            r = ch->send_json(Json{{"seq", i}, {"text", "ключ \"" + std::to_string(i) + "\"\n"}});
          } else if (i % 3 == 1) {
            r = ch->send_bytes(pattern(i % 7, i));
          } else {
            r = ch->send_bytes({});
          }
          if (!r) {
            std::fprintf(stderr, "send %u failed: %s\n", i, r.error().c_str());
            return;
          }
        }
      });
      return call.respond(Json(nullptr));
    }
    if (name == "check:events") {
      const auto count = call.args.value("count", 0);
      senders.emplace_back([&host, count] {
        for (int i = 0; i < count; ++i) (void)host.emit("check-tick", Json{{"n", i}});
      });
      return call.respond(Json(nullptr));
    }
    if (name == "check:hold") {
      auto ch = channel();
      if (!ch) return call.respond(std::unexpected(ch.error()));
      if (auto r = (*ch)->send_json(Json{{"held", true}}); !r) return call.respond(std::unexpected(r.error()));
      std::lock_guard lock(held_mutex);
      held = *ch;
      return call.respond(Json(nullptr));
    }
    if (name == "check:send-held") {
      std::shared_ptr<hx::Channel> ch;
      {
        std::lock_guard lock(held_mutex);
        ch = held;
      }
      if (!ch) return call.respond(std::unexpected("no channel is held"));
      const auto first = ch->send_json(Json{{"late", 1}});
      const auto second = ch->send_bytes(pattern(16, 2));
      return call.respond(Json{{"first_failed", !first}, {"second_failed", !second},
                               {"error", first ? "" : first.error()}});
    }
    if (name == "check:report") {
      const Json failures = call.args.value("failures", Json::array());
      for (const auto& f : failures) std::fprintf(stderr, "bridge check failed: %s\n", f.dump().c_str());
      std::printf("bridge check: %zu checks, %zu failed\n", call.args.value("checks", std::size_t{0}),
                  failures.size());
      exit_code = failures.empty() ? 0 : 1;
      call.respond(Json(nullptr));
      (void)host.request_exit(exit_code);
      return;
    }
    // Listening and the rest through the shell's real dispatcher.
    if (!dispatcher) dispatcher = std::make_shared<hx::Dispatcher>(host, config, hx::make_command_table());
    dispatcher->dispatch(std::move(call));
  });

  g_timeout_add_seconds(kTimeoutSeconds, [](gpointer) -> gboolean {
    std::fprintf(stderr, "bridge check: the page did not report within %u s\n", kTimeoutSeconds);
    std::_Exit(1);
  }, nullptr);

  auto runtime = hx::gtk::make_runtime(std::move(options));
  auto result = runtime->run(std::move(builder), config);
  senders.clear();
  held.reset();  // before the host it belongs to goes
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return exit_code;
}
