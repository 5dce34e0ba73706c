#pragma once

// The process snapshot and the shell's own process tree: the shell and every
// process started under it (on Linux the WebKit web and network processes,
// on Windows the WebView2 processes). Nothing here keeps state between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/process_id.h"

namespace hx {

struct ProcessLink {
  std::uint32_t pid = 0;
  std::uint32_t parent_pid = 0;
};

struct ProcessTree {
  std::uint32_t own_pid = 0;
  std::vector<std::uint32_t> pids;  // ascending, unique, always holds own_pid
  bool contains(std::uint32_t pid) const;
};

inline constexpr std::size_t kMaxProcessLinks = 4096;
inline constexpr int kMaxTreeGenerations = 16;
inline constexpr std::size_t kMaxTreePids = 4095;

// Every process of the system (at most 4096, non-zero pids). A failed
// snapshot logs why and is an error.
std::expected<std::vector<ProcessLink>, std::string> process_links();

// The root first, then its descendants generation by generation (at most 16
// generations; a generation's scan stops once more than 4095 pids are held).
std::vector<std::uint32_t> descendants_of(std::uint32_t root, const std::vector<ProcessLink>& links);

// Never fails: a failed snapshot leaves the shell's own pid alone.
ProcessTree own_process_tree();
// The same tree built from given links (the pure part, for tests).
ProcessTree process_tree_of(std::uint32_t own_pid, const std::vector<ProcessLink>& links);

// (pid, executable name) of every process; empty when the snapshot fails.
std::vector<std::pair<std::uint32_t, std::string>> named_processes();

// The executable's full path (Linux: /proc/<pid>/exe), or nothing.
std::optional<std::string> image_file_path(std::uint32_t pid);
// Its file name: the part after the last "/" or "\", or nothing.
std::optional<std::string> image_file_name(std::uint32_t pid);
// The part of a path after its last "/" or "\" (the whole text without one).
std::string file_name_of(const std::string& path);

}  // namespace hx
