#pragma once

// The desktop around a test under Wine: the X display's own programs
// (xdotool) run through Wine, which starts a program of the host system when
// given its path, and the pieces of Wine's notification area found among the
// windows.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hx::test {

// Runs `/usr/bin/xdotool <args>` and waits for it to end.
void xdotool(const std::string& args);

// A click of `button` (1 left, 3 right) at the centre of `r` in screen
// coordinates.
void click_centre(const RECT& r, int button);

// The rectangle of a notification-area icon docked into the X display's
// system tray; none while no icon is docked.
std::optional<RECT> docked_icon();

// Clicks the docked icon with `button` until `done` holds (dispatching
// this thread's messages meanwhile), for at most `seconds`. The tray lays a
// new icon out in steps, so a click that came while it moved is repeated.
bool click_icon_until(int button, const std::function<bool()>& done, int seconds);

// Visible top-level windows of `class_name`, whichever process owns them.
std::vector<HWND> visible_windows(const std::wstring& class_name);

// Dispatches this thread's messages until `condition` holds or `seconds`
// pass; answers whether it held.
bool pump_until(const std::function<bool()>& condition, int seconds);

// Dispatches the messages already waiting on this thread.
void pump_waiting();

}  // namespace hx::test
