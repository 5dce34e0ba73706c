// Which sink inputs a capture records: the rules that keep the shell's own
// voice out of a system share and one application's tree in its capture.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_audio/audio_capture_linux.h"

namespace hx {
namespace {

pulse::SinkInput input(std::uint32_t index, std::uint32_t pid, std::string name, std::string binary = "") {
  pulse::SinkInput in;
  in.index = index;
  in.pid = pid;
  in.name = std::move(name);
  in.binary = binary.empty() ? in.name : std::move(binary);
  return in;
}

std::vector<std::uint32_t> indexes(const std::vector<pulse::SinkInput>& inputs) {
  std::vector<std::uint32_t> out;
  for (const auto& i : inputs) out.push_back(i.index);
  return out;
}

struct MixCase {
  const char* name;
  std::vector<pulse::SinkInput> all;
  std::vector<std::uint32_t> chosen;
};

class MixSourcesTest : public testing::TestWithParam<MixCase> {};

// The shell is pid 100 with web processes 101 and 102; a stream whose
// binary is "unmapped" stands for a browser stream whose pid did not map back.
TEST_P(MixSourcesTest, ChoosesAsTheMixMust) {
  const ProcessTree own{100, {100, 101, 102}};
  const auto unresolved = [](const pulse::SinkInput& i) { return i.binary == "unmapped"; };
  EXPECT_EQ(indexes(choose_mix_sources(GetParam().all, own, unresolved)), GetParam().chosen);
}

std::vector<pulse::SinkInput> many(int count) {
  std::vector<pulse::SinkInput> out;
  for (int i = 0; i < count; ++i) {
    out.push_back(input(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(500 + i),
                        "player" + std::string(1, static_cast<char>('a' + i))));
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    SystemMix, MixSourcesTest,
    testing::Values(
        MixCase{"nothing", {}, {}},
        MixCase{"the_shell_and_its_web_processes_stay_out",
                {input(1, 100, "halvex"), input(2, 101, "WebKitWebProcess"), input(3, 102, "WebKitWebProcess"),
                 input(4, 300, "mpv")},
                {4}},
        MixCase{"a_stream_without_a_pid_stays_out", {input(1, 0, "PID 0"), input(2, 300, "mpv")}, {2}},
        MixCase{"an_unmapped_browser_stream_stays_out",
                {input(1, 2, "kthreadd", "unmapped"), input(2, 300, "mpv")}, {2}},
        // Unlowered, "Ё" (U+0401) would sort before "ё" (U+0451).
        MixCase{"by_lower_cased_name_then_pid",
                {input(1, 40, "mpv"), input(2, 30, "Audacious"), input(3, 20, "mpv"), input(4, 10, "Ёлка"),
                 input(5, 50, "ёж")},
                {2, 3, 1, 5, 4}},
        MixCase{"two_streams_of_one_process_are_two_sources",
                {input(7, 300, "mpv"), input(8, 300, "mpv")}, {7, 8}},
        MixCase{"at_most_twelve", many(14), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}),
    [](const testing::TestParamInfo<MixCase>& info) { return std::string(info.param.name); });

TEST(TreeStreamsTest, OnlyTheTreesPlayersInTheirOrder) {
  const std::vector<pulse::SinkInput> all = {input(1, 300, "mpv"), input(2, 0, "PID 0"), input(3, 301, "child"),
                                             input(4, 400, "other"), input(5, 300, "mpv")};
  EXPECT_EQ(indexes(choose_tree_streams(all, {300, 301})), (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(indexes(choose_tree_streams(all, {999})), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace hx
