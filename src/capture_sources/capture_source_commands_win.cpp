/*
 * Registers the source listing as a background job command that, on each call, prepares the
 * thread, builds a Win32 platform and runs the portable listing with the process-wide icon cache.
 */
#include "capture_sources/capture_source_commands.h"

#include "capture_sources/source_listing.h"
#include "capture_sources/thread_dpi_win.h"
#include "capture_sources/win32_source_platform_win.h"
#include "host/dispatcher.h"
#include "process_audio/com_apartment_win.h"

namespace hx {

void add_capture_source_commands(CommandTable& table) {
  table.add({"list_capture_sources", RunsOn::kJob, kListingJobFailureFormat,
             no_args([](Host&, const Config&) -> CommandResult {
               // Sizes and coordinates in physical pixels on every monitor,
               // whatever scale each one has.
               const ThreadDpiAwareness physical_pixels;
               // Declared before the platform, so it is destroyed after it: the shell icon reader
               // needs COM on this thread.
               auto com = ComApartment::enter();
               if (!com) return std::unexpected(com.error());
               auto platform = make_win32_source_platform();
               return list_capture_sources(*platform, process_icon_cache());
             })});
}

}  // namespace hx
