/*
 * Fills the command table with the source-listing commands, then the video-capture ones.
 */
#include "app/capture_commands.h"

#include "capture_sources/capture_source_commands.h"
#include "capture_video/video_capture.h"

namespace hx {

void add_capture_commands(CommandTable& table) {
  add_capture_source_commands(table);
  add_video_capture_commands(table);
}

}  // namespace hx
