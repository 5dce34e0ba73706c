/*
 * Lets the page set or clear the push-to-talk key. Each command fetches the shared hotkey state
 * while it is prepared, then its body calls that state with the host's shortcut facility on the
 * main thread and turns the status into null or an error.
 */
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
  table.add({"set_push_to_talk_key", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto combo = ctx.args.string("combo");
               if (!combo) return std::unexpected(combo.error());
               Host* host = &ctx.host;
               // The captured shared pointer keeps the state alive until the body has run, and the
               // combo is moved in because the body runs after this function returns.
               return CommandBody([host, state = hotkey_state(ctx.host),
                                   combo = std::move(*combo)]() -> CommandResult {
                 return null_or_error(state->set_push_to_talk(host->global_shortcut(), combo));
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
