/*
 * Builds a fresh command table by value, passing one local table through each subsystem's add
 * function in turn, so two callers never share a table.
 */
#include "app/commands.h"

#include "app/audio_commands.h"
#include "app/capture_commands.h"
#include "app/update_commands.h"
#include "host/host_commands.h"
#include "hotkeys/push_to_talk.h"
#include "diagnostics/diagnostics.h"
#include "notify/notification_commands.h"
#include "settings/autostart.h"
#include "settings/settings_store.h"
#include "shell/navigation.h"

namespace hx {

CommandTable make_command_table() {
  CommandTable table;
  add_window_commands(table);
  add_navigation_commands(table);
  add_autostart_commands(table);
  add_settings_commands(table);
  add_hotkey_commands(table);
  add_diagnostics_commands(table);
  add_audio_commands(table);
  add_capture_commands(table);
  add_notification_commands(table);
  // Adds nothing on Windows, where this function has an empty body.
  add_update_commands(table);
  add_host_commands(table);
  return table;
}

}  // namespace hx
