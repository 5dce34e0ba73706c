/*
 * Decides which enumerated windows stay in the list. rejection_reason() tries kRules from the top
 * and returns the first match's reason; filter_windows_logged() moves windows without a reason
 * into the result, counts and logs among the others, and finally cuts the list to its limit. The
 * order of the rules decides which reason is reported, not whether a window is kept, since a match
 * anywhere rejects.
 */
#include "capture_sources/window_rules.h"

#include <array>

#include <fmt/format.h>

#include "core/log.h"
#include "core/log_text.h"
#include "core/unicode_space.h"

namespace hx {

namespace {

// Folds A to Z only, independent of the locale; other bytes, such as those of UTF-8 letters, must
// be identical.
bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The desktop's own shell windows by class. On X11 a desktop's background and
// panels declare themselves as desktop or dock windows, which the tool-window
// rule before this one already rejects, and no X client uses these class
// names; the rule stays so both systems apply the same table.
bool is_shell_class(std::string_view name) {
  for (std::string_view shell : {"Progman", "WorkerW", "Shell_TrayWnd", "Shell_SecondaryTrayWnd"}) {
    if (ascii_iequals(name, shell)) return true;
  }
  return false;
}

// The lambdas capture nothing, so they convert to the plain function pointers of WindowRule. The
// cloaking rule spares minimized windows, which still have to pass the rules after it. A title of
// nothing but white space counts as none.
constexpr std::array kRules = {
    WindowRule{"наше собственное окно",
               [](const WindowInfo& w, const ProcessTree& tree) { return w.pid == tree.own_pid || tree.contains(w.pid); }},
    WindowRule{"окно скрыто", [](const WindowInfo& w, const ProcessTree&) { return !w.visible; }},
    WindowRule{"окно скрыто системой (UWP или другое приложение)",
               [](const WindowInfo& w, const ProcessTree&) { return w.cloaked && !w.minimized; }},
    WindowRule{"у окна нет заголовка",
               [](const WindowInfo& w, const ProcessTree&) { return trim_unicode_white_space(w.title).empty(); }},
    WindowRule{"служебная панель, а не окно приложения",
               [](const WindowInfo& w, const ProcessTree&) { return w.tool_window || w.no_activate; }},
    WindowRule{"внутреннее окно приложения (владелец — другое окно)",
               [](const WindowInfo& w, const ProcessTree&) { return is_owned_inner_window(w); }},
    WindowRule{"служебное окно оболочки Windows",
               [](const WindowInfo& w, const ProcessTree&) { return is_shell_class(w.class_name); }},
    WindowRule{"нулевой размер окна", [](const WindowInfo& w, const ProcessTree&) { return w.width == 0 || w.height == 0; }},
};

}  // namespace

// The span points at a constant with static storage, so it stays valid for the whole run.
std::span<const WindowRule> window_rules() { return kRules; }

bool is_owned_inner_window(const WindowInfo& window) { return window.owner != 0 && !window.app_window; }

std::optional<std::string_view> rejection_reason(const WindowInfo& window, const ProcessTree& own_tree) {
  for (const WindowRule& rule : kRules) {
    if (rule.matches(window, own_tree)) return rule.reason;
  }
  return std::nullopt;
}

std::string window_description(const WindowInfo& window) {
  return fmt::format("hwnd={} pid={} class=\"{}\" title=\"{}\"", window.handle, window.pid,
                     log_text(window.class_name), log_text(window.title));
}

FilteredWindows filter_windows_logged(std::vector<WindowInfo> windows, const ProcessTree& own_tree) {
  FilteredWindows out;
  for (WindowInfo& window : windows) {
    const auto reason = rejection_reason(window, own_tree);
    if (!reason) {
      // Both flags can meet here because the cloaking rule lets minimized windows through.
      if (window.minimized && window.cloaked) {
        ++out.minimized_cloaked;
        log_line(fmt::format("[capture-sources] свёрнутое окно оставлено в списке, хотя DWMWA_CLOAKED выставлен "
                             "(DWM не рисует содержимое свёрнутого окна): {}",
                             window_description(window)));
      }
      // Comes after the log line, which still needs the title and class that the move takes away.
      out.kept.push_back(std::move(window));
      continue;
    }
    // Asked separately from the reason, so an owned window counts even when an earlier rule, such
    // as the one for hidden windows, rejected it.
    const bool owned = is_owned_inner_window(window);
    if (owned) ++out.owned_rejected;
    // Untitled and tool windows are dropped without a line of their own; owned ones among them are
    // already in the count.
    if (trim_unicode_white_space(window.title).empty() || window.tool_window) continue;
    if (owned) {
      log_line(fmt::format("[capture-sources] внутреннее окно приложения пропущено ({}): {}", *reason,
                           window_description(window)));
    } else {
      log_line(fmt::format("[capture-sources] окно пропущено ({}): {}", *reason, window_description(window)));
    }
  }
  // Cut after the loop, so rejected windows take no place in the limit and the first windows in
  // enumeration order survive. minimized_cloaked can therefore include windows dropped here.
  if (out.kept.size() > kMaxKeptWindows) out.kept.resize(kMaxKeptWindows);
  if (out.minimized_cloaked > 0) {
    log_line(fmt::format("[capture-sources] свёрнутых окон с DWMWA_CLOAKED оставлено: {}", out.minimized_cloaked));
  }
  if (out.owned_rejected > 0) {
    log_line(owned_windows_summary(out.owned_rejected));
  }
  return out;
}

}  // namespace hx
