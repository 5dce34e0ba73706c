/*
 * Builds the shell's process tree from a flat list of parent links and cuts file names out of
 * paths. descendants_of collects the pids in order of discovery; process_tree_of then sorts them,
 * which the binary search in contains() depends on.
 */
#include "process_audio/process_tree.h"

#include <algorithm>

namespace hx {

bool ProcessTree::contains(std::uint32_t pid) const { return std::binary_search(pids.begin(), pids.end(), pid); }

std::vector<std::uint32_t> descendants_of(std::uint32_t root, const std::vector<ProcessLink>& links) {
  std::vector<std::uint32_t> result{root};
  std::vector<std::uint32_t> frontier{root};
  const auto in = [](const std::vector<std::uint32_t>& v, std::uint32_t pid) {
    return std::find(v.begin(), v.end(), pid) != v.end();
  };
  for (int generation = 0; generation < kMaxTreeGenerations; ++generation) {
    // Finds are held back until the pass ends, so the order of the links does not matter: with
    // root 10, 20 under 10 and 30 under 20, the first pass finds 20 and the second 30.
    std::vector<std::uint32_t> next;
    for (const ProcessLink& link : links) {
      if (result.size() > kMaxTreePids) break;
      // Skipping pids already held keeps a circle of parent links from adding the same process
      // again.
      if (link.pid == 0 || link.pid == root || in(result, link.pid)) continue;
      if (!in(frontier, link.parent_pid)) continue;
      result.push_back(link.pid);
      next.push_back(link.pid);
    }
    if (next.empty()) break;
    frontier = std::move(next);
  }
  return result;
}

ProcessTree process_tree_of(std::uint32_t own_pid, const std::vector<ProcessLink>& links) {
  ProcessTree tree{own_pid, descendants_of(own_pid, links)};
  std::sort(tree.pids.begin(), tree.pids.end());
  tree.pids.erase(std::unique(tree.pids.begin(), tree.pids.end()), tree.pids.end());
  if (!tree.contains(own_pid)) tree.pids.insert(std::lower_bound(tree.pids.begin(), tree.pids.end(), own_pid), own_pid);
  return tree;
}

ProcessTree own_process_tree() {
  const std::uint32_t own = current_process_id();
  auto links = process_links();
  return process_tree_of(own, links ? *links : std::vector<ProcessLink>{});
}

std::string file_name_of(const std::string& path) {
  // Both separators count on either platform, and a path that ends in one gives an empty name.
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::optional<std::string> image_file_name(std::uint32_t pid) {
  auto path = image_file_path(pid);
  if (!path) return std::nullopt;
  return file_name_of(*path);
}

}  // namespace hx
