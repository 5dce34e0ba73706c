#pragma once

// Which top-level windows a user would recognise as application windows:
// an ordered table of rules, the first match rejecting with its reason.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture_sources/capture_source.h"
#include "process_audio/process_tree.h"

namespace hx {

struct WindowRule {
  std::string_view reason;
  bool (*matches)(const WindowInfo& window, const ProcessTree& own_tree);
};

// The rules in the order they are tried.
std::span<const WindowRule> window_rules();

// The reason of the first rule that matches; none for a kept window.
std::optional<std::string_view> rejection_reason(const WindowInfo& window, const ProcessTree& own_tree);

// "hwnd=<handle> pid=<pid> class="<class>" title="<title>"" for the log.
std::string window_description(const WindowInfo& window);

// An owned window that does not ask to be an application window of its own.
bool is_owned_inner_window(const WindowInfo& window);

// The summary line of rejected owned windows; it names the system's own
// owner and application-window markers.
std::string owned_windows_summary(std::size_t count);

struct FilteredWindows {
  std::vector<WindowInfo> kept;  // at most 120, in enumeration order
  std::size_t minimized_cloaked = 0;
  std::size_t owned_rejected = 0;
};

// Runs the rules over the enumerated windows, logging rejections and the
// summary lines, and keeps the first 120.
FilteredWindows filter_windows_logged(std::vector<WindowInfo> windows, const ProcessTree& own_tree);

}  // namespace hx
