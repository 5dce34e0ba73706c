"""The command surface as the page sees it, with arguments that make each
command do its real work in the private session."""

from hxe2e import BUILD

# The shell's commands the web client may call, in an order that leaves the
# session as it found it (hide then show, set then clear, start then stop).
# "$channel:<name>" becomes a recording channel in the page. `restart_app`
# is left out: it ends the process (its own test covers it).
SERVICE_COMMANDS: list[tuple[str, dict]] = [
    ("show_main_window", {}),
    ("hide_main_window", {}),
    ("show_main_window", {}),
    ("open_external_url", {"url": "https://example.test/from-sweep"}),
    ("is_autostart_enabled", {}),
    ("set_autostart", {"enabled": True}),
    ("set_autostart", {"enabled": False}),
    ("get_start_minimized", {}),
    ("set_start_minimized", {"enabled": False}),
    ("get_local_settings", {}),
    ("save_local_settings", {"settings": {"b": 1, "a": 2}, "volumes": {"x": 0.5}}),
    ("reset_local_settings", {}),
    ("reset_desktop_settings", {}),
    ("set_push_to_talk_key", {"combo": "Ctrl+Alt+KeyO"}),
    ("clear_push_to_talk", {}),
    ("list_audio_processes", {}),
    ("list_excluded_processes", {}),
    ("start_system_capture", {"onData": "$channel:sweep-system"}),
    ("stop_process_capture", {}),
    ("start_process_capture", {"pid": 1, "onData": "$channel:sweep-process"}),
    ("stop_process_capture", {}),
    ("diagnose_system_capture", {"mix": True, "path": str(BUILD / "run" / "out" / "self-test.wav"),
                                 "seconds": 0.5, "toneHz": 1000}),
    ("list_capture_sources", {}),
    ("video_capture_supported", {}),
    ("start_video_capture", {"sourceId": "screen:0", "width": 320, "fps": 5, "quality": 0.5,
                             "onData": "$channel:sweep-video"}),
    ("stop_video_capture", {}),
    ("check_for_updates", {}),
    ("install_update", {}),
    ("cancel_update_download", {}),
    ("show_notification", {"title": "e2e", "body": "sweep", "channelId": "c1", "serverId": None}),
    ("notification_permission", {}),
    ("request_notification_permission", {}),
]

# The 30 commands on the allow list plus the two that are not.
APP_COMMANDS = sorted({name for name, _ in SERVICE_COMMANDS} | {"restart_app"})
UNGRANTED_APP_COMMANDS = ["save_telemetry_log", "open_diagnostics_folder"]

HOST_COMMANDS = [
    "host:listen", "host:unlisten", "host:emit", "host:app_name", "host:app_version",
    "host:app_identifier", "host:window_show", "host:window_hide", "host:window_set_focus",
    "host:window_state",
]

# Commands of the host's facilities that no page is granted.
FACILITY_COMMANDS: list[tuple[str, dict]] = [
    ("opener:open_url", {"url": "https://example.test/"}),
    ("opener:open_path", {"path": "/tmp"}),
    ("notification:notify", {"title": "x", "body": "y"}),
    ("updater:check", {}),
    ("process:exit", {"code": 0}),
    ("process:restart", {}),
    ("autostart:enable", {}),
    ("global_shortcut:register", {"shortcut": "Ctrl+Alt+KeyQ"}),
]

EVENTS = [
    "tray-hidden", "update-check-requested", "ptt", "global-mute",
    "update-progress", "update-install-failed", "update-cancelled", "notification-clicked",
]
