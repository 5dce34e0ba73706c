#include "capture_sources/capture_source_commands.h"

#include <fmt/format.h>

#include "capture_sources/portal_offer_linux.h"
#include "capture_sources/source_id.h"
#include "capture_sources/source_listing.h"
#include "capture_sources/x11_source_platform_linux.h"
#include "core/log.h"
#include "host/dispatcher.h"

namespace hx {

namespace {

// On Wayland only the desktop's portal can show other programs' screens
// and windows, and it lets the user pick them in its own window: the list
// holds one honest record per kind it offers. Without the portal the X11
// listing stays, and says what it cannot see.
std::optional<CommandResult> portal_listing() {
  if (!native_wayland_session()) return std::nullopt;
  auto offer = query_screencast_offer();
  if (!offer) {
    log_line(fmt::format("[capture-sources] сеанс Wayland без портала демонстрации экрана ({}): в списке только "
                         "окна программ X (XWayland)",
                         offer.error()));
    return std::nullopt;
  }
  const std::vector<CaptureSource> records = portal_source_records(*offer);
  Json list = Json::array();
  for (const CaptureSource& record : records) list.push_back(to_json(record));
  log_line(fmt::format("[capture-sources] источников через портал: {} (экраны {}, окна {})", records.size(),
                       (offer->source_types & kPortalMonitors) ? "да" : "нет",
                       (offer->source_types & kPortalWindows) ? "да" : "нет"));
  return CommandResult(std::move(list));
}

}  // namespace

void add_capture_source_commands(CommandTable& table) {
  table.add({"list_capture_sources", RunsOn::kJob, kListingJobFailureFormat,
             no_args([](Host&, const Config&) -> CommandResult {
               if (auto portal = portal_listing()) return std::move(*portal);
               // One display connection per listing: listings may run on
               // several pool threads at once.
               auto platform = open_x11_source_platform();
               if (!platform) return std::unexpected(platform.error());
               return list_capture_sources(**platform, process_icon_cache());
             })});
}

}  // namespace hx
