// Bridge benchmark: starts the real GTK host with a bundled test page that
// measures invoke round trips, channel throughput and latency, and start-up,
// then prints the page's figures as JSON and exits.
//
//   hx_bridge_bench [--transport=extension|stream|evaluate] [--quick]
//                   [--url=<page> --trust-origin=<origin> --cert=<pem>]
//
// By default the page is served by the host itself under its local origin;
// --url loads a copy of bench.html from elsewhere (a loopback HTTPS server,
// which exercises the cross-origin channel stream), --trust-origin grants
// that origin the bridge and --cert pins the server's certificate for
// localhost. Needs a display (Xvfb is fine); bench/bridge/run.sh sets one up.

#include <time.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bridge/bench_html.h"
#include "platform/gtk/runtime.h"
#include "platform/gtk/startup_trace.h"
#include "host/args.h"
#include "app/commands.h"
#include "core/config.h"
#include "host/dispatcher.h"

namespace {

using hx::Json;

// One field of /proc/<pid>/status or smaps_rollup, in KiB.
long field_kib(const std::string& file, std::string_view field) {
  std::ifstream f(file);
  std::string line;
  while (std::getline(f, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return 0;
}

// RSS, PSS and private pages (USS) of the shell and of every process below
// it: the web and network processes sit under the sandbox's bwrap, not
// directly under the shell.
Json process_memory() {
  std::map<int, std::vector<int>> children;
  std::map<int, std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    int pid = 0;
    if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc{}) continue;
    std::ifstream f(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) != 2) continue;
    children[ppid].push_back(pid);
    names[pid] = stat.substr(open + 1, close - open - 1);
  }
  Json list = Json::array();
  long rss = 0;
  long pss = 0;
  long uss = 0;
  std::vector<int> todo{getpid()};
  while (!todo.empty()) {
    const int pid = todo.back();
    todo.pop_back();
    for (int child : children[pid]) todo.push_back(child);
    const std::string rollup = fmt::format("/proc/{}/smaps_rollup", pid);
    const long r = field_kib(fmt::format("/proc/{}/status", pid), "VmRSS");
    const long p = field_kib(rollup, "Pss");
    const long u = field_kib(rollup, "Private_Clean") + field_kib(rollup, "Private_Dirty");
    rss += r;
    pss += p;
    uss += u;
    list.push_back({{"name", pid == getpid() ? std::string("shell") : names[pid]}, {"pid", pid},
                    {"rss_kib", r}, {"pss_kib", p}, {"uss_kib", u}});
  }
  return Json{{"processes", list}, {"rss_kib", rss}, {"pss_kib", pss}, {"uss_kib", uss}};
}

// Takes the channel's number from the text the page passes as onData. The min keeps substr in
// range when the text is shorter than the prefix, and the id stays 0 when no digits follow.
// Callers must check the result before sending.
std::shared_ptr<hx::Channel> channel_arg(hx::Host& host, const Json& args) {
  const auto& text = args.value("onData", std::string());
  std::uint32_t id = 0;
  const auto digits = std::string_view(text).substr(std::min(text.size(), hx::kChannelPrefix.size()));
  std::from_chars(digits.data(), digits.data() + digits.size(), id);
  return host.channel(id);
}

// Gives the success branch of a conditional the type CommandResult, so that the other branch, an
// std::unexpected, can convert to it.
hx::CommandResult CommandResultOk() { return Json(nullptr); }

// Builds a message of the wanted size whose first four bytes are the sequence number, lowest byte
// first: 258 becomes 02 01 00 00. A size below four keeps only the low bytes, and size 0 gives an
// empty message.
std::vector<std::uint8_t> payload(std::size_t size, std::uint32_t seq) {
  std::vector<std::uint8_t> bytes(size, 0x5a);
  for (int i = 0; i < 4 && static_cast<std::size_t>(i) < size; ++i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(seq >> (8 * i));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const double started = hx::gtk::process_start_ms();
  hx::gtk::RuntimeOptions options;
  bool quick = false;
  std::string url;
  std::string cert;
  std::vector<std::string> origins;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.starts_with("--transport=")) {
      if (auto t = hx::gtk::channel_transport_named(arg.substr(12))) options.channel_transport = *t;
    }
    if (arg == "--quick") quick = true;
    if (arg.starts_with("--url=")) url = arg.substr(6);
    if (arg.starts_with("--cert=")) cert = arg.substr(7);
    if (arg.starts_with("--trust-origin=")) origins.emplace_back(arg.substr(15));
  }
  const char* transport = hx::gtk::channel_transport_name(options.channel_transport);
  options.local_content = [](std::string_view path) -> std::optional<hx::gtk::LocalFile> {
    if (path != "/bench.html") return std::nullopt;
    const auto& page = hx::gtk::embedded::kBenchHtml;
    return hx::gtk::LocalFile{"text/html",
                              {reinterpret_cast<const std::uint8_t*>(page.data()), page.size()}};
  };

  static hx::Config config = hx::make_config();
  config.identifier = "chat.halvex.bridge-bench";
  config.window.url = url.empty() ? std::string("halvex://app/bench.html") + (quick ? "?quick=1" : "") : url;
  config.trusted_cert_file = cert;
  for (auto& origin : origins) config.access.remote_origins.push_back(origin);

  std::vector<std::jthread> senders;
  int exit_code = 1;
  std::shared_ptr<hx::Dispatcher> dispatcher;
  hx::AppBuilder builder;
  builder.invoke_handler([&](hx::Host& host, hx::Invocation call) {
    const std::string& name = call.name;
    if (name == "bench:ping") return call.respond(Json(nullptr));
    if (name == "bench:hello") {
      const double now = hx::gtk::boot_ms();
      return call.respond(Json{{"process_to_first_answer_ms", now - started}, {"transport", transport}});
    }
    if (name == "bench:memory") return call.respond(process_memory());
    // A smoke check of the notification facility: the click comes back as
    // an event with the notification's tag.
    if (name == "bench:notify") {
      host.notifications().set_action_handler([&host](const hx::NotificationAction& action) {
        const Json tag = action.extra.value("tag", Json(""));
        host.post_main([&host, tag] { (void)host.emit("bench-notification-clicked", tag); });
      });
      hx::NotificationRequest request{1, call.args.value("title", ""), call.args.value("body", ""),
                                      Json{{"tag", call.args.value("tag", "")}}};
      host.notifications().show(request, [respond = std::move(call.respond)](hx::Status shown) mutable {
        respond(shown ? CommandResultOk() : std::unexpected(shown.error()));
      });
      return;
    }
    if (name == "bench:report") {
      std::printf("%s\n", call.args["results"].dump(1).c_str());
      std::fflush(stdout);
      exit_code = call.args["results"].contains("error") ? 1 : 0;
      call.respond(Json(nullptr));
      (void)host.request_exit(exit_code);
      return;
    }
    if (name == "bench:stream" || name == "bench:one" || name == "bench:mixed") {
      auto channel = channel_arg(host, call.args);
      if (!channel) return call.respond(std::unexpected("no channel"));
      const auto size = call.args.value("size", std::size_t{0});
      const auto count = call.args.value("count", std::uint32_t{1});
      const bool mixed = name == "bench:mixed";
      // Captures send from threads of their own; so does the benchmark.
      senders.emplace_back([channel, size, count, mixed] {
        for (std::uint32_t i = 0; i < count; ++i) {
          hx::Status r = mixed && i % 2 == 0 ? channel->send_json(Json{{"seq", i}})
                         : mixed             ? channel->send_bytes(std::vector<std::uint8_t>{static_cast<std::uint8_t>(i)})
                                             : channel->send_bytes(payload(size, i));
          if (!r) {
            std::fprintf(stderr, "send failed: %s\n", r.error().c_str());
            return;
          }
        }
      });
      return call.respond(Json(nullptr));
    }
    // Everything else through the shell's real dispatcher and access check.
    if (!dispatcher) dispatcher = std::make_shared<hx::Dispatcher>(host, config, hx::make_command_table());
    dispatcher->dispatch(std::move(call));
  });

  auto runtime = hx::gtk::make_runtime(std::move(options));
  auto result = runtime->run(std::move(builder), config);
  senders.clear();
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  return exit_code;
}
