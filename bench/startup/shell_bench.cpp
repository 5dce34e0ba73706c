// The shell as the start-up and memory benchmarks run it: the start-up
// sequence of run_shell (startup.cpp) step for step, with a bundled page in
// place of the client and one extra command, "bench:feed", that streams
// messages on a channel the way a capture does. Milestones go to
// HX_STARTUP_TRACE; it runs until it is killed or the tray quits it.
// SIGUSR2 asks the page's web process, through the shell's web extension,
// to collect its script garbage, so the memory benchmark can tell a leak
// from garbage not yet collected (SIGUSR1 is the engine's own: its
// collector suspends threads with it).
//
//   hx_startup_shell [--page=/startup.html]

#include <glib-unix.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <csignal>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "bench/startup/memory_html.h"
#include "bench/startup/paint_html.h"
#include "bench/startup/startup_html.h"
#include "core/crash.h"
#include "core/log.h"
#include "host/args.h"
#include "host/channel_ring.h"
#include "host/dispatcher.h"
#include "host/host.h"
#include "platform/gtk/gtk_host.h"
#include "platform/gtk/runtime.h"
#include "platform/gtk/startup_trace.h"
#include "shell/captures.h"

namespace {

using hx::Json;
using hx::gtk::trace_startup;

std::shared_ptr<hx::Channel> channel_arg(hx::Host& host, const Json& args) {
  const auto text = args.value("onData", std::string());
  std::uint32_t id = 0;
  const auto digits = std::string_view(text).substr(std::min(text.size(), hx::kChannelPrefix.size()));
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return host.channel(id);
}

// `rate` messages of `size` bytes a second for `seconds`, paced against the
// clock so a slow second does not shift the rest.
void feed(std::shared_ptr<hx::Channel> channel, std::size_t size, int rate, int seconds) {
  trace_startup("feed started");
  std::vector<std::uint8_t> bytes(size, 0x5a);
  const auto start = std::chrono::steady_clock::now();
  const auto step = std::chrono::nanoseconds(1'000'000'000 / rate);
  long sent = 0;
  long failed = 0;
  for (long i = 0; i < static_cast<long>(rate) * seconds; ++i) {
    std::this_thread::sleep_until(start + i * step);
    for (int b = 0; b < 4; ++b) bytes[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(i >> (8 * b));
    if (channel->send_bytes(bytes)) {
      ++sent;
    } else {
      ++failed;
    }
  }
  trace_startup(fmt::format("feed finished sent={} failed={}", sent, failed));
}

hx::Host* g_host = nullptr;  // main thread; set by the page's first command

gboolean collect_garbage(gpointer) {
  auto* host = dynamic_cast<hx::gtk::GtkHost*>(g_host);
  if (host != nullptr && host->web_view() != nullptr) {
    webkit_web_view_send_message_to_page(host->web_view(),
                                         webkit_user_message_new(hx::ring::kCollectGarbageMessage, nullptr), nullptr,
                                         nullptr, nullptr);
    trace_startup("garbage collection asked");
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  trace_startup("main entered");
  std::string page = "/startup.html";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--page=")) page = arg.substr(7);
  }
  hx::gtk::RuntimeOptions options;
  options.start_url = "halvex://app" + page;
  options.local_content = [](std::string_view path) -> std::optional<hx::gtk::LocalFile> {
    std::string_view text;
    if (path == "/startup.html") text = hx::gtk::embedded::kStartupHtml;
    if (path == "/memory.html") text = hx::gtk::embedded::kMemoryHtml;
    if (path == "/paint.html") text = hx::gtk::embedded::kPaintHtml;
    if (text.empty()) return std::nullopt;
    return hx::gtk::LocalFile{"text/html", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
  };
  auto runtime = hx::gtk::make_runtime(std::move(options));

  // run_shell, with the feed command in front of the shell's dispatcher.
  hx::install_crash_hook();
  hx::log_line("--- запуск приложения ---");
  hx::prepare_browser_arguments();
  hx::register_capture_stop([](hx::Host&) {});
  auto record = std::make_shared<hx::Config>();
  hx::AppBuilder builder = hx::make_app_builder(record);
  std::vector<std::jthread> feeders;
  g_unix_signal_add(SIGUSR2, &collect_garbage, nullptr);
  builder.invoke_handler([&feeders, shell = builder.hooks().dispatch](hx::Host& host, hx::Invocation call) mutable {
    g_host = &host;
    if (call.name == "bench:feed") {
      auto channel = channel_arg(host, call.args);
      if (!channel) return call.respond(std::unexpected("no channel"));
      feeders.emplace_back(&feed, std::move(channel), call.args.value("size", std::size_t{204800}),
                           call.args.value("rate", 60), call.args.value("seconds", 180));
      return call.respond(Json(nullptr));
    }
    if (call.name == "bench:done") {
      std::printf("%s\n", call.args.dump().c_str());
      std::fflush(stdout);
      return call.respond(Json(nullptr));
    }
    shell(host, std::move(call));
  });
  trace_startup("configuration thread starting");
  auto config = hx::materialize_config();
  trace_startup("configuration thread joined");
  if (!config) return 1;
  *record = std::move(*config);
  auto exit_code = runtime->run(std::move(builder), *record);
  feeders.clear();
  if (!exit_code) {
    std::fprintf(stderr, "%s\n", exit_code.error().c_str());
    return 1;
  }
  return *exit_code;
}
