/*
 * Checks how a process tree is built from pairs of pid and parent pid. descendants_of walks the
 * pairs one generation at a time and returns pids in the order found; process_tree_of sorts that
 * result and keeps the own pid beside it. Fixed link lists cover the order, cycles and limits of
 * the walk. The later tests read the running system and look for the test process itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_audio/process_tree.h"

namespace hx {
namespace {

using Pids = std::vector<std::uint32_t>;

struct DescendantsCase {
  const char* name;
  std::uint32_t root;
  std::vector<ProcessLink> links;
  Pids expected;
};

class DescendantsTest : public ::testing::TestWithParam<DescendantsCase> {};

TEST_P(DescendantsTest, WalksGenerationByGeneration) {
  EXPECT_EQ(descendants_of(GetParam().root, GetParam().links), GetParam().expected);
}

// Builds a single line of descent: chain(1, 4) gives {4, 3}, {3, 2}, {2, 1}.
std::vector<ProcessLink> chain(std::uint32_t from, std::uint32_t to) {
  std::vector<ProcessLink> links;
  // Listed deepest first, so each generation needs its own scan.
  for (std::uint32_t pid = to; pid > from; --pid) links.push_back({pid, pid - 1});
  return links;
}

// Both ends are included, so range(1, 17) holds 17 pids: a root and sixteen generations below it.
Pids range(std::uint32_t from, std::uint32_t to) {
  Pids pids;
  for (std::uint32_t pid = from; pid <= to; ++pid) pids.push_back(pid);
  return pids;
}

// In GenerationsInOrder the root 1 yields 3 and 4, those yield 5 and 6, and 5 yields 7; pid 20
// hangs from 2, which is not in the tree. Within a generation the order of the links decides, not
// the pid. The last two cases share one result: chain(1, 30) has 29 generations, but the walk ends
// after sixteen, at pid 17.
INSTANTIATE_TEST_SUITE_P(
    Cases, DescendantsTest,
    ::testing::Values(
        DescendantsCase{"AloneWithoutLinks", 7, {}, {7}},
        DescendantsCase{"UnrelatedProcessesLeftOut", 7, {{8, 1}, {9, 8}}, {7}},
        DescendantsCase{"GenerationsInOrder",
                        1,
                        {{5, 3}, {3, 1}, {4, 1}, {6, 4}, {7, 5}, {20, 2}},
                        {1, 3, 4, 5, 6, 7}},
        DescendantsCase{"ScanOrderWithinAGeneration", 1, {{9, 1}, {2, 1}, {5, 1}}, {1, 9, 2, 5}},
        DescendantsCase{"PidZeroAndRootSkipped", 1, {{0, 1}, {1, 1}, {2, 1}, {1, 2}}, {1, 2}},
        DescendantsCase{"DuplicateLinkTakenOnce", 1, {{2, 1}, {2, 1}, {3, 2}, {3, 2}}, {1, 2, 3}},
        DescendantsCase{"CycleBelowTheRootEnds", 1, {{2, 1}, {3, 2}, {2, 3}}, {1, 2, 3}},
        // Parents match by number only: a process whose dead parent's pid now
        // belongs to a tree process counts as a descendant.
        DescendantsCase{"ReusedParentPid", 1, {{40, 1}, {77, 40}}, {1, 40, 77}},
        DescendantsCase{"SixteenGenerations", 1, chain(1, 17), range(1, 17)},
        DescendantsCase{"CutAfterTheSixteenthGeneration", 1, chain(1, 30), range(1, 17)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DescendantsTest, StopsOnceMoreThan4095PidsAreHeld) {
  std::vector<ProcessLink> links;
  // The root gets 5998 direct children, far more than the limit, and pid 2 gets children that
  // would form the next generation.
  for (std::uint32_t pid = 2; pid < 6000; ++pid) links.push_back({pid, 1});
  for (std::uint32_t pid = 6000; pid < 6100; ++pid) links.push_back({pid, 2});
  const Pids result = descendants_of(1, links);
  // The size is checked after a pid is added, so the result ends one above the limit: 1 to 4096 is
  // 4096 pids. None of the pids from 6000 up get in.
  ASSERT_EQ(result.size(), kMaxTreePids + 1);
  EXPECT_EQ(result.front(), 1u);
  EXPECT_EQ(result.back(), 4096u);
}

TEST(ProcessTreeTest, SortedUniqueWithTheOwnPid) {
  // From 50 the walk finds 10 and 99, then 3 below 10. The repeated link adds nothing, and 7
  // belongs to another parent. Sorting puts the own pid between its descendants instead of first.
  const ProcessTree tree = process_tree_of(50, {{10, 50}, {3, 10}, {99, 50}, {10, 50}, {7, 1}});
  EXPECT_EQ(tree.own_pid, 50u);
  EXPECT_EQ(tree.pids, (Pids{3, 10, 50, 99}));
  EXPECT_TRUE(tree.contains(3));
  EXPECT_TRUE(tree.contains(50));
  EXPECT_FALSE(tree.contains(7));
}

TEST(ProcessTreeTest, WithoutLinksTheOwnPidAlone) {
  const ProcessTree tree = process_tree_of(12, {});
  EXPECT_EQ(tree.pids, (Pids{12}));
}

TEST(ProcessTreeTest, OwnTreeHoldsThisProcess) {
  const ProcessTree tree = own_process_tree();
  EXPECT_EQ(tree.own_pid, current_process_id());
  EXPECT_TRUE(tree.contains(current_process_id()));
  EXPECT_TRUE(std::is_sorted(tree.pids.begin(), tree.pids.end()));
}

TEST(ProcessTreeTest, SnapshotListsThisProcess) {
  auto links = process_links();
  // The message is built only on failure, so error() is read only when there is an error.
  ASSERT_TRUE(links) << links.error();
  EXPECT_LE(links->size(), kMaxProcessLinks);
  EXPECT_TRUE(std::any_of(links->begin(), links->end(),
                          [](const ProcessLink& link) { return link.pid == current_process_id(); }));
  const auto named = named_processes();
  const auto self = std::find_if(named.begin(), named.end(), [](const auto& p) { return p.first == current_process_id(); });
  ASSERT_NE(self, named.end());
  // A prefix is compared so that an ending such as ".exe" does not matter.
  EXPECT_TRUE(self->second.starts_with("hx_unit_tests")) << self->second;
}

TEST(ProcessTreeTest, OwnImageFileName) {
  const auto name = image_file_name(current_process_id());
  ASSERT_TRUE(name);
  EXPECT_TRUE(name->starts_with("hx_unit_tests")) << *name;
  const auto path = image_file_path(current_process_id());
  ASSERT_TRUE(path);
  // The path must end with the file name and be longer than it, so it carries a folder as well.
  EXPECT_TRUE(path->ends_with(*name));
  EXPECT_GT(path->size(), name->size());
}

TEST(ProcessTreeTest, FileNameAfterEitherSlash) {
  EXPECT_EQ(file_name_of("/usr/bin/app"), "app");
  EXPECT_EQ(file_name_of("C:\\Program Files\\App\\app.exe"), "app.exe");
  // Both separators count on every platform, and the last one of either kind decides. A name
  // without one is returned whole, and a trailing slash leaves an empty name.
  EXPECT_EQ(file_name_of("C:\\mixed/dir\\x.exe"), "x.exe");
  EXPECT_EQ(file_name_of("plain.exe"), "plain.exe");
  EXPECT_EQ(file_name_of("ends/"), "");
}

}  // namespace
}  // namespace hx
