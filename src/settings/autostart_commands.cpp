#include "host/dispatcher.h"
#include "settings/autostart.h"

namespace hx {

void add_autostart_commands(CommandTable& table) {
  // Nothing is cached: the system's entry is the only state, so a change the
  // user makes in the desktop's own settings shows in the next answer.
  table.add({"set_autostart", RunsOn::kMain, {},
             [](CommandContext& ctx) -> std::expected<CommandBody, std::string> {
               auto enabled = ctx.args.boolean("enabled");
               if (!enabled) return std::unexpected(enabled.error());
               Host* host = &ctx.host;
               return CommandBody([host, on = *enabled]() -> CommandResult {
                 AutostartFacility& autostart = host->autostart();
                 if (auto r = on ? autostart.enable() : autostart.disable(); !r) {
                   return std::unexpected(r.error());
                 }
                 return Json(on);
               });
             }});

  table.add({"is_autostart_enabled", RunsOn::kMain, {},
             no_args([](Host& host, const Config&) -> CommandResult {
               auto enabled = host.autostart().is_enabled();
               if (!enabled) return std::unexpected(enabled.error());
               return Json(*enabled);
             })});
}

}  // namespace hx
