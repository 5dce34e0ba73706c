/*
 * Fills the command table with the host's default set. An entry that needs arguments has a prepare
 * step that reads them first and returns an error when one is unusable; otherwise it returns a
 * body that does the work later. Entries without arguments go through no_args. The commands all
 * run on the main thread, which the window operations require, and a failed host call comes back
 * to the page as that call's error text.
 */
#include <atomic>

#include "host/host_commands.h"

namespace hx {

namespace {

// Listener ids are handed out here; the page keeps the handlers themselves,
// since every event is broadcast to all of them.
std::atomic<std::uint64_t> g_next_listener{1};

// Turns one Window operation into a command, so show, hide and focus share the same lookup and
// error path. The window is looked up on each run rather than kept, so a missing window gives an
// error instead of a stale pointer.
CommandPrepare window_op(Status (Window::*op)()) {
  return no_args([op](Host& host, const Config&) -> CommandResult {
    Window* w = host.window("main");
    if (w == nullptr) return std::unexpected("window not found");
    if (auto r = (w->*op)(); !r) return std::unexpected(r.error());
    return Json(nullptr);
  });
}

}  // namespace

void add_host_commands(CommandTable& table) {
  table.add({"host:listen", RunsOn::kMain, {}, [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto event = ctx.args.string("event");
               if (!event) return std::unexpected(event.error());
               // The event name is required but not stored: the body only hands out the next
               // number, 1 for the first listener, then 2.
               return CommandBody([]() -> CommandResult { return Json(g_next_listener++); });
             }});
  table.add({"host:unlisten", RunsOn::kMain, {}, [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto event = ctx.args.string("event");
               if (!event) return std::unexpected(event.error());
               auto id = ctx.args.number("eventId");
               if (!id) return std::unexpected(id.error());
               // No listener is recorded on this side, so after the arguments are checked there is
               // nothing to remove.
               return CommandBody([]() -> CommandResult { return Json(nullptr); });
             }});
  table.add({"host:emit", RunsOn::kMain, {}, [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto event = ctx.args.string("event");
               if (!event) return std::unexpected(event.error());
               Json payload = ctx.args.any("payload");
               Host* host = &ctx.host;
               // The body holds its own name and payload and a plain pointer to the host, and does
               // not refer to ctx, which belongs to the prepare call.
               return CommandBody([host, name = std::move(*event), payload]() -> CommandResult {
                 if (auto r = host->emit(name, payload); !r) return std::unexpected(r.error());
                 return Json(nullptr);
               });
             }});
  table.add({"host:app_name", RunsOn::kMain, {},
             no_args([](Host&, const Config& c) -> CommandResult { return Json(c.product_name); })});
  table.add({"host:app_version", RunsOn::kMain, {},
             no_args([](Host&, const Config& c) -> CommandResult { return Json(c.version); })});
  table.add({"host:app_identifier", RunsOn::kMain, {},
             no_args([](Host&, const Config& c) -> CommandResult { return Json(c.identifier); })});
  table.add({"host:window_show", RunsOn::kMain, {}, window_op(&Window::show)});
  table.add({"host:window_hide", RunsOn::kMain, {}, window_op(&Window::hide)});
  table.add({"host:window_set_focus", RunsOn::kMain, {}, window_op(&Window::set_focus)});
  table.add({"host:window_state", RunsOn::kMain, {}, no_args([](Host& host, const Config&) -> CommandResult {
               Window* w = host.window("main");
               if (w == nullptr) return std::unexpected("window not found");
               // One snapshot supplies every field, so the values in the reply belong together.
               const auto s = w->state();
               Json j = Json::object();
               j["visible"] = s.visible;
               j["minimized"] = s.minimized;
               j["focused"] = s.focused;
               j["title"] = s.title;
               j["inner_width"] = s.inner_width;
               j["inner_height"] = s.inner_height;
               j["scale_factor"] = s.scale_factor;
               return j;
             })});
}

}  // namespace hx
