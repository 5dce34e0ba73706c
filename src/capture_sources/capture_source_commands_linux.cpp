#include "capture_sources/capture_source_commands.h"

#include "capture_sources/source_listing.h"
#include "capture_sources/x11_source_platform_linux.h"
#include "host/dispatcher.h"

namespace hx {

void add_capture_source_commands(CommandTable& table) {
  table.add({"list_capture_sources", RunsOn::kJob, kListingJobFailureFormat,
             no_args([](Host&, const Config&) -> CommandResult {
               // One display connection per listing: listings may run on
               // several pool threads at once.
               auto platform = open_x11_source_platform();
               if (!platform) return std::unexpected(platform.error());
               return list_capture_sources(**platform, process_icon_cache());
             })});
}

}  // namespace hx
