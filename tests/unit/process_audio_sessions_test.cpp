/*
 * Covers the path from raw session pids to named, sorted lists: duplicates and pid 0 are dropped,
 * names are looked up, and the result is ordered by lower-cased name. list_audio_processes and
 * enumerate_sessions share their input but differ in three ways the tests pin down: how ties are
 * ordered, whether the own pid is kept, and whether success is logged. list_excluded_processes
 * starts from the process tree instead and takes its names from the process snapshot. The fake
 * platform stands for the system throughout.
 */
#include <gtest/gtest.h>

#include "logs_test_support.h"
#include "core/utf8_text.h"
#include "process_audio_fake.h"

namespace hx {
namespace {

using test::FakeAudioPlatform;
using Pids = std::vector<std::uint32_t>;

// One input for distinct_session_pids. An empty skip means no pid is left out beyond 0, which is
// dropped in either case.
struct DistinctCase {
  const char* name;
  Pids pids;
  std::optional<std::uint32_t> skip;
  Pids expected;
};

class DistinctSessionPidsTest : public ::testing::TestWithParam<DistinctCase> {};

TEST_P(DistinctSessionPidsTest, KeepsEnumerationOrder) {
  EXPECT_EQ(distinct_session_pids(GetParam().pids, GetParam().skip), GetParam().expected);
}

// The first occurrence fixes a pid's place: {9, 4, 9, 9} gives {9, 4}. With skip set to 100, {100,
// 5, 100} gives {5}, so every occurrence of the skipped pid goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DistinctSessionPidsTest,
    ::testing::Values(DistinctCase{"Empty", {}, std::nullopt, {}},
                      DistinctCase{"SystemSessionSkipped", {0, 7, 0}, std::nullopt, {7}},
                      DistinctCase{"ThreeSessionsOneProcess", {9, 4, 9, 9}, std::nullopt, {9, 4}},
                      DistinctCase{"OwnPidSkipped", {100, 5, 100}, 100u, {5}},
                      DistinctCase{"OrderKept", {30, 10, 20}, std::nullopt, {30, 10, 20}}),
    [](const auto& info) { return std::string(info.param.name); });

// Pids 30 and 10 carry names that differ only in case, and 30 is enumerated first. That makes
// enumeration order and pid order disagree, so a test can tell which one breaks the tie. The 0 and
// the repeated 30 must disappear.
FakeAudioPlatform case_equal_names() {
  FakeAudioPlatform fake;
  fake.pids = Pids{30, 10, 20, 0, 30};
  fake.image_names = {{30, "Player.exe"}, {10, "player.exe"}, {20, "aplay"}};
  return fake;
}

TEST(ListAudioProcessesTest, CaseEqualNamesKeepEnumerationOrder) {
  test::LogFolder logs;
  FakeAudioPlatform fake = case_equal_names();
  auto listed = list_audio_processes(fake);
  // GoogleTest evaluates the streamed message only when the assertion fails, so error() is not
  // called on a result that holds a value.
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // 30 stays ahead of 10, as enumerated; sorting these equal names must therefore be stable.
  EXPECT_EQ(*listed, (std::vector<AudioProcess>{{20, "aplay"}, {30, "Player.exe"}, {10, "player.exe"}}));
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: найдено 3 процессов со звуком"});
}

TEST(EnumerateSessionsTest, CaseEqualNamesOrderedByPid) {
  test::LogFolder logs;
  FakeAudioPlatform fake = case_equal_names();
  fake.tree = {100, {30, 100}};
  auto sessions = enumerate_sessions(fake);
  ASSERT_TRUE(sessions.has_value()) << sessions.error();
  // The same input as in the test above, but here the tie goes to the lower pid, so 10 precedes
  // 30.
  EXPECT_EQ(*sessions, (std::vector<AudioSession>{{"aplay", 20, false}, {"player.exe", 10, false},
                                                  {"Player.exe", 30, true}}));
  // On success this function writes nothing to the log, unlike list_audio_processes.
  EXPECT_TRUE(logs.messages("screen-capture.log").empty());
}

TEST(ListAudioProcessesTest, OwnPidSkippedButItsChildrenListed) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // The own process has two sessions and its child one. The list leaves out pid 100 but keeps 101,
  // so skipping goes by the own pid and not by the whole tree.
  fake.pids = Pids{100, 101, 100};
  fake.tree = {100, {100, 101}};
  fake.image_names = {{100, "halvex"}, {101, std::string(browser_process_names()[0])}};
  auto listed = list_audio_processes(fake);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, (std::vector<AudioProcess>{{101, std::string(browser_process_names()[0])}}));

  auto sessions = enumerate_sessions(fake);
  ASSERT_TRUE(sessions.has_value());
  ASSERT_EQ(sessions->size(), 2u);
  // Here the own pid stays in, and both entries are flagged as belonging to the tree.
  EXPECT_TRUE((*sessions)[0].in_own_tree && (*sessions)[1].in_own_tree);
}

TEST(ListAudioProcessesTest, UnreadableNameBecomesPidPlaceholder) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  fake.pids = Pids{4242, 7};
  // Pid 4242 has no image name, so its entry reads "PID 4242". The placeholder is sorted like any
  // name and lands before "sox".
  fake.image_names = {{7, "sox"}};
  auto listed = list_audio_processes(fake);
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(*listed, (std::vector<AudioProcess>{{4242, "PID 4242"}, {7, "sox"}}));
}

TEST(ListAudioProcessesTest, NoSessionsAnswersEmptyAndLogsZero) {
  test::LogFolder logs;
  // The untouched fake reports an empty pid list, which is a success and not an error.
  FakeAudioPlatform fake;
  auto listed = list_audio_processes(fake);
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(audio_processes_json(*listed).dump(), "[]");
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: найдено 0 процессов со звуком"});
}

TEST(ListAudioProcessesTest, FailureLoggedAndAnswered) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // The platform's text reaches the caller unchanged; the log adds its prefix to the same text.
  fake.pids = std::unexpected(std::string("нет устройства вывода по умолчанию: No such entity (PA_ERR_NOENTITY, код 5)"));
  auto listed = list_audio_processes(fake);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), "нет устройства вывода по умолчанию: No such entity (PA_ERR_NOENTITY, код 5)");
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: ошибка: нет устройства вывода по "
                                     "умолчанию: No such entity (PA_ERR_NOENTITY, код 5)"});
  EXPECT_FALSE(enumerate_sessions(fake).has_value());
}

TEST(ListAudioProcessesTest, SortsByUnicodeLowerCase) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  fake.pids = Pids{1, 2, 3, 4};
  // Lower-cased and compared as UTF-8 bytes: Latin before Cyrillic, and
  // "Ярлык" sorts as "ярлык", after "звук".
  fake.image_names = {{1, "Ярлык"}, {2, "звук"}, {3, "Zeta"}, {4, "ÄLPHA"}};
  auto listed = list_audio_processes(fake);
  ASSERT_TRUE(listed.has_value());
  // Lower-casing matters for the last two: "Я" is D0 AF in UTF-8 and "з" is D0 B7, so without it
  // "Ярлык" would come before "звук". As "я", D1 8F, it comes after. "ä" starts with C3, between
  // the Latin "z" and the Cyrillic letters.
  EXPECT_EQ(*listed, (std::vector<AudioProcess>{{3, "Zeta"}, {4, "ÄLPHA"}, {2, "звук"}, {1, "Ярлык"}}));
}

TEST(UnicodeLowerTest, LowerCasesBeyondAscii) {
  EXPECT_EQ(unicode_lower("MsEdgeWebView2.EXE"), "msedgewebview2.exe");
  // Cyrillic letters are folded too, including "Ё", which lies outside the main run of capitals in
  // Unicode.
  EXPECT_EQ(unicode_lower("ПРОИГРЫВАТЕЛЬ Ёж"), "проигрыватель ёж");
  EXPECT_EQ(unicode_lower("ÄÖÜ ÉÈ"), "äöü éè");
  EXPECT_EQ(unicode_lower(""), "");
}

TEST(ListExcludedProcessesTest, TreeNamedFromSnapshotAndSortedStably) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  const std::string web = "webchild";
  fake.tree = {100, {100, 120, 130, 140, 150}};
  // The snapshot is awkward on purpose: it is unordered, names 100 twice, gives 140 an empty name
  // and lacks 120.
  fake.named = {{150, web}, {100, "halvex"}, {130, web}, {140, ""}, {100, "other"}};
  const auto listed = list_excluded_processes(fake);
  // The first name given for 100 wins, and 120 gets the placeholder. An empty name is kept as it
  // is and sorts first, while the two equal names stay in tree order, 130 before 150.
  EXPECT_EQ(listed, (std::vector<AudioProcess>{{140, ""}, {100, "halvex"}, {120, "PID 120"}, {130, web}, {150, web}}));
  const auto json = audio_processes_json(listed);
  EXPECT_EQ(json[1].dump(), R"({"pid":100,"name":"halvex"})");
  const auto messages = logs.messages("screen-capture.log");
  ASSERT_FALSE(messages.empty());
  // The log lists the same processes in tree order by pid, not in the name order of the returned
  // list.
  EXPECT_EQ(messages[0],
            "[process-audio] исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid=100 всего=5 "
            "[100:halvex, 120:PID 120, 130:" + web + ", 140:, 150:" + web + "]");
}

TEST(ListExcludedProcessesTest, FailedSnapshotLeavesOwnProcess) {
  test::LogFolder logs;
  FakeAudioPlatform fake;
  // With neither tree nor names set on the fake, the own pid 100 is still listed, under its
  // placeholder.
  EXPECT_EQ(list_excluded_processes(fake), (std::vector<AudioProcess>{{100, "PID 100"}}));
}

}  // namespace
}  // namespace hx
