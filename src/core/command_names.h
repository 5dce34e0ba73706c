#pragma once

#include <array>
#include <string_view>

namespace hx {

// The shell's own content (bundled pages) is served under this origin.
inline constexpr std::string_view kLocalOrigin = "halvex://app";

// The commands of the shell that the page is granted; the two diagnostics
// commands exist but are deliberately not on it.
inline constexpr std::array<std::string_view, 30> kAllowedAppCommands = {
    "show_main_window",        "hide_main_window",
    "open_external_url",       "set_autostart",
    "is_autostart_enabled",    "set_start_minimized",
    "get_start_minimized",     "get_local_settings",
    "save_local_settings",     "reset_local_settings",
    "reset_desktop_settings",  "set_push_to_talk_key",
    "clear_push_to_talk",      "list_audio_processes",
    "list_excluded_processes", "start_process_capture",
    "start_system_capture",    "stop_process_capture",
    "diagnose_system_capture", "list_capture_sources",
    "video_capture_supported", "start_video_capture",
    "stop_video_capture",      "check_for_updates",
    "install_update",          "cancel_update_download",
    "restart_app",             "show_notification",
    "notification_permission", "request_notification_permission",
};

// Commands of the shell that no page is granted.
inline constexpr std::array<std::string_view, 2> kUngrantedAppCommands = {
    "save_telemetry_log",
    "open_diagnostics_folder",
};

// The host's own default set: events, app identity, and the main window's
// show / hide / focus plus read-only state.
inline constexpr std::array<std::string_view, 10> kHostDefaultCommands = {
    "host:listen",        "host:unlisten",     "host:emit",
    "host:app_name",      "host:app_version",  "host:app_identifier",
    "host:window_show",   "host:window_hide",  "host:window_set_focus",
    "host:window_state",
};

}  // namespace hx
