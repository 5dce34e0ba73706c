/*
 * Saves telemetry journals and opens the diagnostics folder through a fake host rooted in a
 * temporary directory, then inspects the files, the log and the fake opener. A journal has to pass
 * the blank and size checks before a folder is created, so the refusal tests look for the absence
 * of the "roaming" directory. Most saves pass a fixed time, which makes the file name predictable.
 * The last group sends both commands through the host's invoke path and expects a refusal that
 * leaves no trace.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "core/clock.h"
#include "diagnostics/diagnostics.h"
#include "core/log.h"
#include "core/unicode_space.h"
#include "logs_test_support.h"

namespace hx::test {
namespace {

// Members are initialised in declaration order and build on each other: dir gives app_data, which
// gives diagnostics and host, so they can't be reordered freely. Nothing below dir is created
// here, which lets a test prove that a command touched no files.
class LogsDiagnosticsTest : public ::testing::Test {
 protected:
  TempDir dir;
  LogFolder logs;
  std::filesystem::path app_data = dir.path() / "roaming" / "chat.halvex.desktop";
  std::filesystem::path diagnostics = app_data / "diagnostics";
  TestHost host{{app_data, nullptr}, test_config()};
};

struct BlankCase {
  const char* name;
  std::string content;
};

class LogsBlankJournalTest : public LogsDiagnosticsTest, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(LogsBlankJournalTest, IsRefusedBeforeAnyFileActivity) {
  auto r = save_telemetry_log(host, GetParam().content);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "журнал пуст");
  // Checks the topmost folder the command would have to create, so even a partly built path would
  // be noticed.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "roaming"));
}

// Blank means Unicode white space, not just ASCII: the cases include the ideographic space,
// no-break space, line separator and next-line character. A check limited to ASCII would accept
// them as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogsBlankJournalTest,
    ::testing::Values(BlankCase{"Empty", ""}, BlankCase{"Spaces", "     "},
                      BlankCase{"SpacesAndLineBreaks", " \n\r\n\t \n"},
                      BlankCase{"IdeographicSpace", "\u3000"},
                      BlankCase{"UnicodeSpacesMixed", " \u00A0\u2028\u2003\u205F\u0085\n"},
                      BlankCase{"VerticalTabAndFormFeed", "\v\f"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogsDiagnosticsTest, SavesTheUntrimmedTextAndLogsThePath) {
  // Blank characters at both ends and the mixed line endings must survive byte for byte. Trimming
  // may decide whether a journal is empty, but must not alter what is saved.
  const std::string content = "\u3000 [12:00:01] звонок начат\r\n[12:00:02] конец \n";
  auto r = save_telemetry_log_at(host, content, 1'700'000'000);
  ASSERT_TRUE(r.has_value()) << r.error();
  const auto file = diagnostics / "halvex-log-1700000000.txt";
  EXPECT_EQ(*r, Json(display_path(file)));
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{fmt::format("diagnostics: журнал сохранён {}", display_path(file))});
}

TEST_F(LogsDiagnosticsTest, NamesTheFileAfterTheCurrentSecond) {
  // The clock may tick during the call, so the second in the file name is checked against readings
  // taken before and after instead of one exact value.
  const std::int64_t before = detail::unix_time_s();
  auto r = save_telemetry_log(host, "x");
  const std::int64_t after = detail::unix_time_s();
  ASSERT_TRUE(r.has_value()) << r.error();
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(diagnostics)) {
    names.push_back(path_to_utf8(e.path().filename()));
  }
  ASSERT_EQ(names.size(), 1u);
  long long seconds = -1;
  ASSERT_EQ(std::sscanf(names[0].c_str(), "halvex-log-%lld.txt", &seconds), 1)
      << names[0];
  // sscanf returns 1 as soon as the number is read, whatever follows it. Rebuilding the name from
  // that number also checks the ending and rules out leading zeros.
  EXPECT_EQ(names[0], fmt::format("halvex-log-{}.txt", seconds));
  EXPECT_GE(seconds, before);
  EXPECT_LE(seconds, after);
  EXPECT_EQ(*r, Json(display_path(diagnostics / names[0])));
}

TEST_F(LogsDiagnosticsTest, ASecondSaveInTheSameSecondReplacesTheFirst) {
  // The first text is longer on purpose: if the file were overwritten without truncation, its tail
  // would remain after the second save.
  ASSERT_TRUE(save_telemetry_log_at(host, "первый, более длинный журнал", 42).has_value());
  ASSERT_TRUE(save_telemetry_log_at(host, "второй", 42).has_value());
  EXPECT_EQ(read_file(diagnostics / "halvex-log-42.txt"), "второй");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(diagnostics), {}), 1);
}

struct SizeCase {
  const char* name;
  std::string content;
  bool accepted;
};

class LogsJournalSizeTest : public LogsDiagnosticsTest, public ::testing::WithParamInterface<SizeCase> {};

// The limit counts bytes of the text as given. A refused journal must leave no folder behind, just
// like a blank one.
TEST_P(LogsJournalSizeTest, LimitIsTwoMebibytesOfUntrimmedText) {
  const auto& c = GetParam();
  auto r = save_telemetry_log_at(host, c.content, 7);
  if (c.accepted) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(std::filesystem::file_size(diagnostics / "halvex-log-7.txt"), c.content.size());
  } else {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "журнал больше 2 МБ");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "roaming"));
  }
}

// 2 * 1024 * 1024 = 2 097 152 bytes is the largest accepted size. The padded case would trim to
// one byte but counts as 2 097 153, and the Cyrillic case passes with 1 048 576 letters, so
// neither trimmed length nor character count decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogsJournalSizeTest,
    ::testing::Values(SizeCase{"Exactly2MiB", std::string(2'097'152, 'a'), true},
                      SizeCase{"OneByteMore", std::string(2'097'153, 'a'), false},
                      SizeCase{"PaddingCounts", "x" + std::string(2'097'152, ' '), false},
                      SizeCase{"Exactly2MiBOfCyrillic", [] {
                                 std::string s;
                                 while (s.size() < 2'097'152) s += "ж";  // two bytes each
                                 return s;
                               }(), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogsDiagnosticsTest, WithoutAnAppDataFolderBothCommandsFail) {
  TestHost bare{{std::nullopt, nullptr}, test_config()};
  // The second half is the host's own error text, so the test fixes the prefix without repeating
  // the host's wording.
  const std::string expected = "нет каталога данных: " + bare.app_data_dir().error();
  auto saved = save_telemetry_log(bare, "x");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), expected);
  auto opened = open_diagnostics_folder(bare);
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error(), expected);
  EXPECT_TRUE(bare.fake_opener().opened().empty());
}

TEST_F(LogsDiagnosticsTest, FolderThatCannotBeCreatedFailsWithTheSystemText) {
  std::filesystem::create_directories(app_data.parent_path());
  // A regular file now occupies the path, so creating the diagnostics folder beneath it must fail
  // for any user, without relying on permissions.
  std::ofstream(app_data) << "a file where the folder belongs";
  // Both calls finish while the list is being built, before the first check runs. Their errors
  // must carry neither of the two known prefixes, which belong to other failures.
  for (auto r : {save_telemetry_log_at(host, "x", 1), open_diagnostics_folder(host)}) {
    ASSERT_FALSE(r.has_value());
    EXPECT_FALSE(r.error().empty());
    EXPECT_FALSE(r.error().starts_with("нет каталога данных")) << r.error();
    EXPECT_FALSE(r.error().starts_with("не удалось открыть папку")) << r.error();
  }
  EXPECT_TRUE(host.fake_opener().opened().empty());
}

TEST_F(LogsDiagnosticsTest, UnwritableFileFailsWithTheSystemTextAndLogsNothing) {
  // A directory with the target's name makes opening the file fail although its parent exists. The
  // empty log then shows that the success line is not written ahead of the save.
  std::filesystem::create_directories(diagnostics / "halvex-log-5.txt");
  auto r = save_telemetry_log_at(host, "x", 5);
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_TRUE(logs.messages("screen-capture.log").empty());
}

TEST_F(LogsDiagnosticsTest, OpenDiagnosticsFolderCreatesAndOpensIt) {
  auto r = open_diagnostics_folder(host);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, Json(display_path(diagnostics)));
  EXPECT_TRUE(std::filesystem::is_directory(diagnostics));
  // The opener receives the native path, while the caller gets the display form as JSON.
  EXPECT_EQ(host.fake_opener().opened(), std::vector<std::string>{diagnostics.string()});
}

TEST_F(LogsDiagnosticsTest, OpenerFailureIsReported) {
  host.fake_opener().fail_with("no file manager");
  auto r = open_diagnostics_folder(host);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "не удалось открыть папку: no file manager");
}

struct AclCase {
  const char* name;
  const char* command;
  const char* url;
};

class LogsDiagnosticsAclTest : public LogsDiagnosticsTest, public ::testing::WithParamInterface<AclCase> {};

// Neither command is on the allow list, so no page reaches them, not even
// the shell's own content.
TEST_P(LogsDiagnosticsAclTest, PagesAreRefused) {
  const auto& c = GetParam();
  // Both commands get the same arguments. The error alone wouldn't prove that the command never
  // ran, so the checks below also look for a created folder and a call to the opener.
  auto r = host.invoke(c.command, Json{{"content", "журнал"}}, std::nullopt, std::string(c.url));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), fmt::format("Command {} not allowed by ACL", c.command));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "roaming"));
  EXPECT_TRUE(host.fake_opener().opened().empty());
}

// Each command is tried from a web page and from a page on the app's own scheme, so being local is
// shown to grant nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogsDiagnosticsAclTest,
    ::testing::Values(AclCase{"SaveFromService", "save_telemetry_log", "https://halvex.chat/app/"},
                      AclCase{"SaveFromLocal", "save_telemetry_log", "halvex://app/index.html"},
                      AclCase{"OpenFromService", "open_diagnostics_folder", "https://www.halvex.app/"},
                      AclCase{"OpenFromLocal", "open_diagnostics_folder", "halvex://app/"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::test
