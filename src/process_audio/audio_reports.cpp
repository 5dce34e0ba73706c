// The diagnostic reports of the system-sound share: whether the embedded
// browser's processes are inside the shell's tree (and so kept out of the
// share) or play their sound from outside it.

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/log.h"
#include "core/log_text.h"
#include "process_audio/audio_sessions.h"

namespace hx {

namespace {

// The message carries names other programs chose (stream names, paths).
void log_audio(std::string_view message) {
  // The message is passed as an argument, not as the format string, so braces in a stream or
  // process name are printed as they are.
  log_line(fmt::format("[process-audio] {}", log_text(message, kWholeLogText)));
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  // Folds ASCII letters alone and ignores the locale: 'A' is 65 and 65 + 32 = 97 is 'a'. Bytes
  // outside A to Z are compared unchanged.
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  // The sizes must be compared first: this form of std::equal reads as many characters from `b` as
  // `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The browser name as the reports spell it.
std::string_view browser_label(std::string_view name) {
  // A known name is returned in the list's spelling, whatever case the process used. Any other
  // name comes back as the caller's own view, which is valid only as long as the caller's string.
  for (std::string_view known : browser_process_names()) {
    if (ascii_equal_ignoring_case(known, name)) return known;
  }
  return name;
}

}  // namespace

bool is_browser_process_name(std::string_view name) {
  const auto names = browser_process_names();
  // Whole names are compared, so a name that merely contains a known one does not match.
  return std::any_of(names.begin(), names.end(), [&](std::string_view known) { return ascii_equal_ignoring_case(known, name); });
}

std::string browser_process_names_text() { return fmt::format("{}", fmt::join(browser_process_names(), "/")); }

void report_tree_exclusion(AudioPlatform& platform, const ProcessTree& tree) {
  // One snapshot serves the labels and both counts. The tree was read earlier, so a pid in it may
  // be missing here; such a pid is not counted as a browser process.
  const NamedProcesses named = platform.named_processes();
  std::vector<std::string> labels;
  for (std::uint32_t pid : tree.pids) labels.push_back(fmt::format("{}:{}", pid, snapshot_name(named, pid)));
  log_audio(fmt::format(
      "исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid={} всего={} [{}]",
      tree.own_pid, tree.pids.size(), fmt::join(labels, ", ")));

  std::vector<std::uint32_t> inside;
  std::vector<std::uint32_t> all;
  // Counts browser processes across the whole system, while the next loop looks only at pids of
  // the shell's tree.
  for (const auto& [pid, name] : named) {
    if (is_browser_process_name(name)) all.push_back(pid);
  }
  for (std::uint32_t pid : tree.pids) {
    const auto it = std::find_if(named.begin(), named.end(), [pid](const auto& entry) { return entry.first == pid; });
    if (it != named.end() && is_browser_process_name(it->second)) inside.push_back(pid);
  }
  // One browser process inside the tree is enough for the short report. With 5 in the system and 3
  // in the tree, the line gives 5, 3 and the three pids, and the function returns before the
  // warnings.
  if (!inside.empty()) {
    log_audio(fmt::format("проверка исключения: процессов {} в системе {}, из них в исключении {} — [{}]",
                          kBrowserEngineName, all.size(), inside.size(), fmt::join(inside, ", ")));
    return;
  }
  log_audio(fmt::format(
      "ВНИМАНИЕ: процессы {} ({}) не найдены в нашем дереве процессов (в дереве {} процессов). В системе сейчас "
      "процессов {}: {} — если среди них есть играющие звук, они в исключение не попали",
      kBrowserEngineName, browser_process_names_text(), tree.pids.size(), kBrowserEngineName, all.size()));
  // Reached only when no browser process was found in the tree, so every pid in `all` is outside
  // it by this snapshot.
  for (std::uint32_t pid : all) {
    log_audio(fmt::format("ВНИМАНИЕ: процесс {} pid={} НЕ в исключении (не наш потомок)", kBrowserEngineName, pid));
  }
}

// Returns copies, so the result stays valid after the caller moves or drops the list it passed in.
std::vector<AudioSession> leaked_webview2_sessions(const std::vector<AudioSession>& sessions) {
  std::vector<AudioSession> leaked;
  for (const AudioSession& session : sessions) {
    if (is_browser_process_name(session.name) && !session.in_own_tree) leaked.push_back(session);
  }
  return leaked;
}

std::vector<AudioSession> report_system_sessions(AudioPlatform& platform, std::uint32_t own_pid,
                                                 std::size_t tree_size) {
  auto sessions = enumerate_sessions(platform);
  // A failed listing is logged and gives an empty list, which the caller cannot tell from a system
  // without sessions.
  if (!sessions) {
    log_audio(fmt::format(
        "аудиосессии системы: перечислить не удалось ({}) — проверить, попадает ли звук голосового чата в "
        "исключение, нельзя",
        sessions.error()));
    return {};
  }
  std::vector<std::string> labels;
  for (const AudioSession& s : *sessions) {
    // The sign follows the pid: a session of pid 412 inside the tree reads "412+:name", one
    // outside it "412-:name".
    labels.push_back(fmt::format("{}{}:{}", s.pid, s.in_own_tree ? "+" : "-", s.name));
  }
  log_audio(fmt::format(
      "аудиосессии системы (знак «+» — PID в исключении, «-» — нет): всего={} наш_pid={} исключаем={} [{}]",
      sessions->size(), own_pid, tree_size, fmt::join(labels, ", ")));

  const std::vector<AudioSession> leaked = leaked_webview2_sessions(*sessions);
  if (leaked.empty()) {
    // Counted so the log shows how much the good result covers: with 0 browser sessions it only
    // means that none was there to check.
    const auto browser_sessions = std::count_if(sessions->begin(), sessions->end(),
                                                [](const AudioSession& s) { return is_browser_process_name(s.name); });
    log_audio(fmt::format("проверка сессий: ни одна аудиосессия {} не осталась вне исключения (сессий {} со звуком: {})",
                          browser_process_names_text(), kBrowserEngineName, browser_sessions));
  } else {
    for (const AudioSession& s : leaked) {
      log_audio(fmt::format(
          "ВНИМАНИЕ: аудиосессия {} pid={} играет звук и НЕ входит в исключение — этот процесс не потомок нашего "
          ".exe, исключение дерева его не покрывает",
          browser_label(s.name), s.pid));
    }
  }
  // The explicit move is needed because `*sessions` is an lvalue inside the expected, and
  // returning it plainly would copy the whole list.
  return std::move(*sessions);
}

}  // namespace hx
