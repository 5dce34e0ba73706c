#include "hotkeys/push_to_talk.h"
#include "host/dispatcher.h"
#include "core/crash.h"

namespace hx {

namespace {

// Start-up registers the state before any page can call; its absence is a
// broken invariant.
std::shared_ptr<HotkeyState> hotkey_state(Host& host) {
  auto state = host.states().get<HotkeyState>();
  // get() returns null for a type that was not registered, so this stops before the pointer is
  // used.
  HX_CHECK(state != nullptr);
  return state;
}

CommandResult null_or_error(Status status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return Json(nullptr);
}

}  // namespace

void add_hotkey_commands(CommandTable& table) {
  // A desktop that places global shortcuts itself may ask the user before
  // it answers, so the answer comes when it does.
  table.add({"set_push_to_talk_key", RunsOn::kMainLater, {}, {},
             [](CommandContext& ctx) -> std::expected<LaterBody, std::string> {
               auto combo = ctx.args.string("combo");
               if (!combo) return std::unexpected(combo.error());
               Host* host = &ctx.host;
               return LaterBody([host, state = hotkey_state(ctx.host),
                                 combo = std::move(*combo)](CommandResponder respond) mutable {
                 state->set_push_to_talk_later(host->global_shortcut(), combo,
                                               [state, respond = std::move(respond)](Status status) mutable {
                                                 respond(null_or_error(std::move(status)));
                                               });
               });
             }});
  table.add({"clear_push_to_talk", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               Host* host = &ctx.host;
               return CommandBody([host, state = hotkey_state(ctx.host)]() -> CommandResult {
                 return null_or_error(state->clear_push_to_talk(host->global_shortcut()));
               });
             }});
}

}  // namespace hx
