// The process snapshot from /proc: parents from /proc/<pid>/stat, names from
// the executable's link, else the kernel's short name.

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/log.h"
#include "core/scoped.h"
#include "process_audio/process_tree.h"

namespace hx {

namespace {

using DirPtr = ScopedPtr<DIR, closedir>;

std::optional<std::uint32_t> pid_of_entry(const char* name) {
  std::uint32_t pid = 0;
  const char* end = name + std::char_traits<char>::length(name);
  auto [ptr, ec] = std::from_chars(name, end, pid);
  if (ec != std::errc() || ptr != end || pid == 0) return std::nullopt;
  return pid;
}

std::string read_small_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// /proc/<pid>/stat is "pid (comm) state ppid ..."; comm may hold blanks and
// parentheses, so the fields after it are found from the last ')'.
struct StatFields {
  std::string comm;
  std::uint32_t parent_pid = 0;
};

std::optional<StatFields> read_stat(std::uint32_t pid) {
  const std::string stat = read_small_file(fmt::format("/proc/{}/stat", pid));
  const auto open = stat.find('(');
  const auto close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  StatFields fields;
  fields.comm = stat.substr(open + 1, close - open - 1);
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  if (!(rest >> state >> fields.parent_pid)) return std::nullopt;
  return fields;
}

template <typename Visit>
bool for_each_process(Visit visit) {
  DirPtr proc(opendir("/proc"));
  if (!proc) return false;
  while (dirent* entry = readdir(proc.get())) {
    auto pid = pid_of_entry(entry->d_name);
    if (!pid) continue;
    if (!visit(*pid)) break;
  }
  return true;
}

}  // namespace

std::expected<std::vector<ProcessLink>, std::string> process_links() {
  std::vector<ProcessLink> links;
  const bool listed = for_each_process([&](std::uint32_t pid) {
    if (links.size() >= kMaxProcessLinks) return false;
    // A process that ended between the listing and the read is not a link.
    if (auto stat = read_stat(pid)) links.push_back({pid, stat->parent_pid});
    return true;
  });
  if (!listed) {
    const std::string why = std::system_category().message(errno);
    log_line(fmt::format(
        "[process-audio] дерево процессов: снимок системы недоступен ({}) — исключить сможем только наш собственный PID",
        why));
    return std::unexpected(why);
  }
  return links;
}

std::optional<std::string> image_file_path(std::uint32_t pid) {
  std::array<char, 4096> buffer{};
  const std::string link = fmt::format("/proc/{}/exe", pid);
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  std::string path(buffer.data(), static_cast<std::size_t>(n));
  // An executable replaced on disk (an upgrade) still names its old file.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::vector<std::pair<std::uint32_t, std::string>> named_processes() {
  std::vector<std::pair<std::uint32_t, std::string>> named;
  const bool listed = for_each_process([&](std::uint32_t pid) {
    if (named.size() >= kMaxProcessLinks) return false;
    if (auto name = image_file_name(pid)) {
      named.emplace_back(pid, std::move(*name));
    } else if (auto stat = read_stat(pid)) {
      named.emplace_back(pid, std::move(stat->comm));
    }
    return true;
  });
  if (!listed) return {};
  return named;
}

}  // namespace hx
