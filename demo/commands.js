// The catalogue of commands the demo offers, with arguments a person can
// start from. "$channel" anywhere in the arguments becomes a fresh
// halvex.Channel whose messages land in the channel log.
"use strict";

window.DEMO_COMMANDS = [
  { group: "Window", items: [
    { name: "show_main_window", args: {} },
    { name: "hide_main_window", args: {}, note: "Hides the window; bring it back from the tray icon." },
    { name: "host:window_state", args: {} },
    { name: "host:window_show", args: {} },
    { name: "host:window_hide", args: {}, note: "Hides the window; bring it back from the tray icon." },
    { name: "host:window_set_focus", args: {} },
  ]},
  { group: "Application", items: [
    { name: "host:app_name", args: {} },
    { name: "host:app_version", args: {} },
    { name: "host:app_identifier", args: {} },
    { name: "host:emit", args: { event: "demo-ping", payload: { from: "demo" } },
      note: "Local event: only this page's listeners hear it." },
  ]},
  { group: "Start-up", items: [
    { name: "is_autostart_enabled", args: {} },
    { name: "set_autostart", args: { enabled: true } },
    { name: "get_start_minimized", args: {} },
    { name: "set_start_minimized", args: { enabled: false } },
  ]},
  { group: "Local settings", items: [
    { name: "get_local_settings", args: {} },
    { name: "save_local_settings", args: {
        settings: { theme: "dark", pushToTalkKey: "Ctrl+Alt+KeyP" },
        volumes: { "user:42": 0.8 } } },
    { name: "reset_local_settings", args: {} },
    { name: "reset_desktop_settings", args: {}, note: "Clears the settings file, autostart and push-to-talk." },
  ]},
  { group: "Hotkeys", items: [
    { name: "set_push_to_talk_key", args: { combo: "Ctrl+Alt+KeyP" } },
    { name: "clear_push_to_talk", args: {} },
  ]},
  { group: "Links", items: [
    { name: "open_external_url", args: { url: "https://example.com" } },
  ]},
  { group: "Application sound", items: [
    { name: "list_audio_processes", args: {} },
    { name: "list_excluded_processes", args: {} },
    { name: "start_process_capture", args: { pid: 0, onData: "$channel" } },
    { name: "start_system_capture", args: { onData: "$channel" } },
    { name: "stop_process_capture", args: {} },
    { name: "diagnose_system_capture", args: {
        mix: true, path: "/tmp/halvex-self-test.wav", seconds: 2, toneHz: 1000 } },
  ]},
  { group: "Screen sharing", items: [
    { name: "list_capture_sources", args: {} },
    { name: "video_capture_supported", args: {} },
    { name: "start_video_capture", args: {
        sourceId: "screen:0", width: 1280, fps: 15, quality: 0.6, onData: "$channel" } },
    { name: "stop_video_capture", args: {} },
  ]},
  { group: "Updates", items: [
    { name: "check_for_updates", args: {} },
    { name: "install_update", args: {} },
    { name: "cancel_update_download", args: {} },
    { name: "restart_app", args: {}, note: "Ends this process (and installs a downloaded update)." },
  ]},
  { group: "Notifications", items: [
    { name: "show_notification", args: {
        title: "Halvex demo", body: "Hello from the demo client", channelId: "general", serverId: "demo" } },
    { name: "notification_permission", args: {} },
    { name: "request_notification_permission", args: {} },
  ]},
  { group: "Refused on purpose", items: [
    { name: "save_telemetry_log", args: { content: "demo journal line\n" },
      note: "Not on the page's allow list: expect an ACL refusal." },
    { name: "open_diagnostics_folder", args: {},
      note: "Not on the page's allow list: expect an ACL refusal." },
    { name: "opener:open_url", args: { url: "https://example.com" },
      note: "A facility's own command: expect an ACL refusal." },
  ]},
];

// Every event the shell sends to the page.
window.DEMO_EVENTS = [
  "tray-hidden", "update-check-requested", "ptt", "global-mute",
  "update-progress", "update-install-failed", "update-cancelled", "notification-clicked",
];
