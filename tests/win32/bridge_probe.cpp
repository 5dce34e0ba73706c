// The Windows shell's host with a bundled page and probe commands of its
// own, as tests/bridge does for the Linux host: what the shell's command
// table cannot show through the stand-in runtime (a channel's JSON and
// bytes, local content that exists) is driven through these.
//
//   probe:mixed {onData}      sends {"seq":0}, the bytes 0..255, {"seq":2}
//   probe:hold {onData}       keeps the channel for probe:send_held
//   probe:send_held           sends on the kept channel; fails as the channel does

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "app/startup.h"
#include "core/config.h"
#include "host/args.h"
#include "host/dispatcher.h"
#include "platform/win32/runtime.h"

namespace {

constexpr std::string_view kPage = "<!doctype html><title>probe</title>";

std::array<std::uint8_t, 256> all_bytes() {
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

}  // namespace

int main() {
  hx::win32::use_per_monitor_dpi();
  hx::win32::RuntimeOptions options;
  options.local_content = [](std::string_view path) -> std::optional<hx::LocalFile> {
    if (path != "/probe.html") return std::nullopt;
    return hx::LocalFile{"text/html", {reinterpret_cast<const std::uint8_t*>(kPage.data()), kPage.size()}};
  };
  auto runtime = hx::win32::make_runtime(std::move(options));

  static const hx::Config config = hx::make_config();
  std::shared_ptr<hx::Channel> held;
  hx::AppBuilder builder;
  builder.invoke_handler([&held](hx::Host& host, hx::Invocation call) {
    const std::string name = call.name;
    auto channel = [&] {
      return hx::Args(name, call.args, [&host](std::uint32_t id) { return host.channel(id); }).channel("onData");
    };
    if (name == "probe:mixed" || name == "probe:hold") {
      auto ch = channel();
      if (!ch) return call.respond(std::unexpected(ch.error()));
      if (name == "probe:hold") {
        held = *ch;
        return call.respond(hx::Json(nullptr));
      }
      const auto bytes = all_bytes();
      for (const auto& r : {(*ch)->send_json(hx::Json{{"seq", 0}}), (*ch)->send_bytes(bytes),
                            (*ch)->send_json(hx::Json{{"seq", 2}})}) {
        if (!r) return call.respond(std::unexpected(r.error()));
      }
      return call.respond(hx::Json(nullptr));
    }
    if (name == "probe:send_held") {
      if (!held) return call.respond(std::unexpected("no channel held"));
      if (auto r = held->send_json(hx::Json{{"seq", 9}}); !r) return call.respond(std::unexpected(r.error()));
      return call.respond(hx::Json(nullptr));
    }
    call.respond(std::unexpected("Command " + name + " not found"));
  });
  builder.on_window_event([](hx::Host& host, std::string_view, hx::WindowEvent event) {
    if (event == hx::WindowEvent::kDestroyed) (void)host.request_exit(0);
    return true;
  });
  auto code = runtime->run(std::move(builder), config);
  return code ? *code : 1;
}
