/*
 * Runs the settings file through loading, setting aside, saving and migration, using real
 * temporary folders. The load tests write raw bytes, read them back through a fixture helper that
 * captures standard error, and compare both the record and the message. The save tests look at the
 * resulting bytes and at the folder's names, so a leftover temporary file shows up. The migration
 * tests first redirect the configuration and state folders through environment variables, then
 * check what was copied and what reached the main log.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "core/paths.h"
#include "core/log.h"
#include "core/log_testing.h"
#include "settings/file_io.h"
#include "settings/settings_store.h"
#include "test_host.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// Binary mode stores the bytes as given, including line ends and invalid UTF-8. The stream closes
// on return, so a load that follows sees the full content. Parent folders are not created here;
// the caller makes them first.
void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string, so comparing with "" does not tell an absent
// file from an empty one.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A set makes the comparison independent of directory order. The iterator throws if the folder
// does not exist.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// Whole seconds since the Unix epoch, the same unit as the stamp in the names of the set-aside
// copies.
std::uint64_t now_seconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The loader writes its messages to standard error, so the helper returns that text along with the
// record.
class SettingsFileTest : public ::testing::Test {
 protected:
  // Loads with the standard error stream captured.
  DesktopSettings load(std::string* err = nullptr) {
    ::testing::internal::CaptureStderr();
    // Google Test allows one capture of standard error at a time, so a test must not have its own
    // capture open when it calls this helper.
    DesktopSettings s = load_settings(file);
    std::string text = ::testing::internal::GetCapturedStderr();
    if (err != nullptr) *err = std::move(text);
    return s;
  }

  TempDir dir;
  // Built from dir, so it has to be declared after it.
  fs::path file = dir.path() / "desktop-settings.json";
};

// The two JSON fields must be empty objects and not null, which would compare unequal.
void expect_defaults(const DesktopSettings& s) {
  EXPECT_FALSE(s.start_minimized);
  EXPECT_EQ(s.settings, Json::object());
  EXPECT_EQ(s.volumes, Json::object());
  EXPECT_FALSE(s.browser_import_done);
}

// --- load ---

TEST_F(SettingsFileTest, MissingFileGivesDefaultsSilently) {
  std::string err;
  expect_defaults(load(&err));
  EXPECT_EQ(err, "");
}

TEST_F(SettingsFileTest, ReadsAStoredRecord) {
  write_bytes(file, R"({"start_minimized":true,"settings":{"b":1,"a":2},"volumes":{"x":0.5},"browser_import_done":true})");
  std::string err;
  const DesktopSettings s = load(&err);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(s.start_minimized);
  // The file has b before a; the dump shows that the keys come out sorted.
  EXPECT_EQ(s.settings.dump(), R"({"a":2,"b":1})");
  EXPECT_EQ(s.volumes, (Json{{"x", 0.5}}));
  EXPECT_TRUE(s.browser_import_done);
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base next
// to the one from SettingsFileTest.
class BlankFileTest : public SettingsFileTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BlankFileTest, ReadsAsDefaultsAndIsNotSetAside) {
  write_bytes(file, GetParam());
  std::string err;
  expect_defaults(load(&err));
  EXPECT_EQ(err, "[settings] файл настроек пуст — беру умолчания\n");
  // A blank file holds nothing worth keeping, so no copy may appear beside it.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"desktop-settings.json"}));
  EXPECT_EQ(read_bytes(file), GetParam());
}

// Blank covers no bytes at all, ASCII white space, and Unicode spaces such as U+00A0 and U+2003.
INSTANTIATE_TEST_SUITE_P(Cases, BlankFileTest,
                         ::testing::Values(std::string(), std::string(" \n\t\r\n "),
                                           std::string("\u00A0\u2003\n")));

TEST_F(SettingsFileTest, InvalidUtf8IsAReadFailure) {
  // The byte FF cannot occur in UTF-8 text.
  write_bytes(file, "{\"settings\":{\"a\":\"\xFF\"}}");
  std::string err;
  expect_defaults(load(&err));
  EXPECT_EQ(err, fmt::format("[settings] не удалось прочитать {}: содержимое не в кодировке UTF-8\n",
                             display_path(file)));
  // Still one name: bad encoding counts as a failed read and not as damage, so no copy is made.
  EXPECT_EQ(names_in(dir.path()).size(), 1u);
}

TEST_F(SettingsFileTest, AFolderInPlaceOfTheFileIsAReadFailure) {
  fs::create_directory(file);
  std::string err;
  expect_defaults(load(&err));
  EXPECT_TRUE(err.starts_with(fmt::format("[settings] не удалось прочитать {}: ", display_path(file))))
      << err;
  // The system's text differs between platforms, so only its presence is checked: the message has
  // to be longer than the same line with an empty reason.
  EXPECT_GT(err.size(), fmt::format("[settings] не удалось прочитать {}: \n", display_path(file)).size());
}

TEST_F(SettingsFileTest, DamagedFileIsCopiedAsideAndLeftInPlace) {
  // The same key twice. The second one takes columns 25 to 41, so the expected error position is
  // its closing quote.
  const std::string damaged = R"({"start_minimized":true,"start_minimized":true})";
  write_bytes(file, damaged);
  // The loader picks its own stamp, which must lie between the two readings of the clock. The loop
  // below tries each second in that range.
  const std::uint64_t before = now_seconds();
  std::string err;
  expect_defaults(load(&err));
  const std::uint64_t after = now_seconds();

  // The damaged file is copied, not moved, so it must still be there with the same bytes.
  EXPECT_EQ(read_bytes(file), damaged);
  fs::path copy;
  for (std::uint64_t t = before; t <= after; ++t) {
    const fs::path candidate = dir.path() / fmt::format("desktop-settings.corrupt-{}.json", t);
    if (fs::exists(candidate)) copy = candidate;
  }
  ASSERT_FALSE(copy.empty()) << err;
  EXPECT_EQ(read_bytes(copy), damaged);
  EXPECT_EQ(err, fmt::format("[settings] файл настроек повреждён (parse error at line 1, column 41: "
                             "duplicate key `start_minimized`) — беру умолчания\n"
                             "[settings] копия повреждённого файла: {}\n",
                             display_path(copy)));
}

TEST_F(SettingsFileTest, SecondDamagedReadInTheSameSecondAddsACounter) {
  write_bytes(file, "{ broken");
  // Both reads must fall into one second; a rare tick between them just
  // means another attempt.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Copies from an earlier attempt would occupy names and shift the counter, so everything but
    // the settings file is removed.
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path() != file) fs::remove(e.path());
    }
    const std::uint64_t stamp = now_seconds();
    std::string first;
    std::string second;
    load(&first);
    load(&second);
    // The clock moved on during the two loads, so their names cannot be predicted; the attempt is
    // dropped without judging it.
    if (now_seconds() != stamp) continue;
    const fs::path plain = dir.path() / fmt::format("desktop-settings.corrupt-{}.json", stamp);
    // The first copy takes the plain name; the second finds it occupied and gets -1 before the
    // extension.
    const fs::path counted = dir.path() / fmt::format("desktop-settings.corrupt-{}-1.json", stamp);
    EXPECT_TRUE(first.ends_with(fmt::format("[settings] копия повреждённого файла: {}\n", display_path(plain))))
        << first;
    EXPECT_TRUE(second.ends_with(fmt::format("[settings] копия повреждённого файла: {}\n", display_path(counted))))
        << second;
    EXPECT_EQ(read_bytes(counted), "{ broken");
    return;
  }
  FAIL() << "the clock ticked during every attempt";
}

TEST_F(SettingsFileTest, AllHundredNamesTakenReportsFailure) {
  // A fixed stamp: a slow machine (Wine) may take more than a second to make
  // the hundred names, and a new second would free a name.
  constexpr std::uint64_t kStamp = 1700000000;
  write_bytes(file, "[1");
  // A folder occupies a name just as a file does. With the plain name and the counters 1 to 99,
  // all hundred candidates are gone.
  fs::create_directory(dir.path() / fmt::format("desktop-settings.corrupt-{}.json", kStamp));
  for (int n = 1; n <= 99; ++n) {
    write_bytes(dir.path() / fmt::format("desktop-settings.corrupt-{}-{}.json", kStamp, n), "");
  }
  ::testing::internal::CaptureStderr();
  set_aside_damaged_at(file, kStamp);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[settings] копию повреждённого файла сделать не удалось\n");
}

TEST_F(SettingsFileTest, CopyFailureIsReported) {
  // A file with no parent folder cannot have a copy beside it.
  ::testing::internal::CaptureStderr();
  // A bare file name has an empty parent path, and that alone must lead to the failure message.
  set_aside_damaged(fs::path("desktop-settings.json"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[settings] копию повреждённого файла сделать не удалось\n");
  // The damaged file vanished before the copy.
  ::testing::internal::CaptureStderr();
  set_aside_damaged(dir.path() / "gone.json");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[settings] копию повреждённого файла сделать не удалось\n");
}

TEST_F(SettingsFileTest, BaseNameDropsOnlyTheLastExtension) {
  const fs::path odd = dir.path() / "my.settings.json";
  write_bytes(odd, "nope");
  ::testing::internal::CaptureStderr();
  set_aside_damaged(odd);
  const std::string err = ::testing::internal::GetCapturedStderr();
  bool found = false;
  // The stamp is not known here, so the copy is recognized by its prefix. The name
  // "my.settings.json" must lose ".json" only; cutting at the first dot would give "my.corrupt-".
  for (const auto& name : names_in(dir.path())) found |= name.starts_with("my.settings.corrupt-");
  EXPECT_TRUE(found) << err;
}

// --- save ---

TEST_F(SettingsFileTest, SaveCreatesMissingFoldersAndWritesTheExactFormat) {
  const fs::path deep = dir.path() / "a" / "b" / "desktop-settings.json";
  DesktopSettings s;
  s.settings = Json{{"k", "v"}};
  // Neither a nor b exists, so the save has to create the whole chain.
  ASSERT_TRUE(save_settings(deep, s).has_value());
  EXPECT_EQ(read_bytes(deep), serialize_settings(s));
  // Only the final name may remain; a temporary file would be listed too.
  EXPECT_EQ(names_in(deep.parent_path()), (std::set<std::string>{"desktop-settings.json"}));
}

TEST_F(SettingsFileTest, SaveReplacesTheOldFile) {
  // The old content is not valid JSON, and the save must succeed regardless.
  write_bytes(file, "old");
  DesktopSettings s;
  s.start_minimized = true;
  ASSERT_TRUE(save_settings(file, s).has_value());
  EXPECT_TRUE(load().start_minimized);
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"desktop-settings.json"}));
}

// A value nested `levels` deep: arrays inside arrays around one number.
Json nested(int levels) {
  // The number itself is not a level: nested(2) gives [[1]].
  Json value = 1;
  for (int i = 0; i < levels; ++i) value = Json::array({std::move(value)});
  return value;
}

// The file's top-level object and the settings object are two levels; what
// the page keeps inside may fill the rest of the reader's 127, and a record
// one level deeper is refused before anything is written, so the old file
// (and the page's settings in it) survives.
TEST_F(SettingsFileTest, SaveRefusesWhatTheReaderWouldTakeForDamage) {
  // With 125 arrays the depth is 2 + 125 = 127, which the reader still accepts; with 126 it is
  // 128, which must be refused. Both fields sit at the same depth, so they share the limit.
  struct Case {
    const char* field;
    int levels;
    bool saved;
  };
  for (const Case c : {Case{"settings", 125, true}, Case{"settings", 126, false}, Case{"volumes", 125, true},
                       Case{"volumes", 126, false}}) {
    SCOPED_TRACE(fmt::format("{} {}", c.field, c.levels));
    DesktopSettings old;
    old.settings = Json{{"theme", "dark"}};
    // Each case begins by saving a shallow record, so a refused save has known content to leave
    // untouched.
    ASSERT_TRUE(save_settings(file, old).has_value());
    DesktopSettings s;
    (std::string(c.field) == "settings" ? s.settings : s.volumes) = Json{{"deep", nested(c.levels)}};
    const auto r = save_settings(file, s);
    ASSERT_EQ(r.has_value(), c.saved) << (r ? "" : r.error());
    std::string err;
    const DesktopSettings back = load(&err);
    // The load must stay silent in both outcomes: what was saved is readable, and a refusal leaves
    // a file that still parses.
    EXPECT_EQ(err, "");
    if (c.saved) {
      EXPECT_EQ(back.settings, s.settings);
      EXPECT_EQ(back.volumes, s.volumes);
    } else {
      EXPECT_EQ(r.error(), "настройки вложены глубже 127 уровней — файл настроек не изменён");
      EXPECT_EQ(back.settings, old.settings);
    }
  }
}

TEST_F(SettingsFileTest, SaveWithoutAParentFolderFails) {
  // A bare file name is refused with a fixed text, with no attempt to treat the current folder as
  // its parent.
  auto r = save_settings(fs::path("desktop-settings.json"), DesktopSettings{});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "у файла нет каталога");
}

// Has to match the name save_settings gives its temporary file, process id included. If the two
// drift apart, the next test blocks the wrong name and its save succeeds.
std::string temp_name() {
  return fmt::format(".desktop-settings.json.tmp-{}", current_process_id());
}

TEST_F(SettingsFileTest, FailedCreateOfTheTemporaryKeepsTheOldFile) {
  write_bytes(file, "old content");
  // A folder under the temporary's name keeps a file from being created there, on any platform.
  fs::create_directory(dir.path() / temp_name());
  auto r = save_settings(file, DesktopSettings{});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(read_bytes(file), "old content");
  // The folder in the way is not ours to remove; nothing else was left.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"desktop-settings.json", temp_name()}));
  EXPECT_TRUE(fs::is_directory(dir.path() / temp_name()));
}

TEST_F(SettingsFileTest, FailedRenameRemovesTheTemporary) {
  // A folder (with something inside) where the file should be: the rename
  // over it fails after the temporary was written.
  fs::create_directory(file);
  write_bytes(file / "keep", "x");
  auto r = save_settings(file, DesktopSettings{});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
  // The temporary file had already been written when the rename failed, so its absence shows that
  // it was cleaned up.
  EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"desktop-settings.json"}));
  EXPECT_EQ(read_bytes(file / "keep"), "x");
}

TEST_F(SettingsFileTest, FolderThatCannotBeCreatedFailsWithTheSystemText) {
  // A regular file stands where a parent folder is needed, so the missing folders below it cannot
  // be made.
  write_bytes(dir.path() / "blocker", "a file, not a folder");
  auto r = save_settings(dir.path() / "blocker" / "sub" / "desktop-settings.json", DesktopSettings{});
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().empty());
}

// --- migration ---

class MigrationTest : public ::testing::Test {
 protected:
  // The constructor's body runs after the members are set up, so the log is reset with the
  // environment already redirected. The destructor's body runs before they are destroyed, while
  // the temporary folder still exists.
  MigrationTest() { detail::reset_main_log_for_tests(); }
  ~MigrationTest() override { detail::reset_main_log_for_tests(); }

  void migrate() { migrate_legacy_settings(host, host.config().legacy_identifier); }
  // Gives an empty string when no log was written, which is what the tests of skipped migrations
  // compare with.
  std::string main_log() { return read_bytes(log_folder() / "screen-capture.log"); }

  TempDir dir;
  // The XDG variables serve Linux, APPDATA and LOCALAPPDATA serve Windows. Each pair gets the same
  // folder, so the paths below hold on both.
  ScopedEnv xdg_config{"XDG_CONFIG_HOME", path_utf8(dir.path() / "config")};
  ScopedEnv appdata{"APPDATA", path_utf8(dir.path() / "config")};
  ScopedEnv xdg_state{"XDG_STATE_HOME", path_utf8(dir.path() / "state")};
  ScopedEnv localappdata{"LOCALAPPDATA", path_utf8(dir.path() / "state")};
  fs::path app_dir = dir.path() / "config" / "chat.halvex.desktop";
  // The last component must equal the legacy identifier in the test configuration, since migration
  // finds the old folder through it. Both folders share one parent.
  fs::path legacy_dir = dir.path() / "config" / "app.halvex.voice";
  TestHost host{{app_dir, nullptr}, test_config()};
};

TEST_F(MigrationTest, CopiesTheLegacyFileLogsAndLeavesIt) {
  fs::create_directories(legacy_dir);
  write_bytes(legacy_dir / "desktop-settings.json", R"({"start_minimized":true})");
  migrate();
  EXPECT_EQ(read_bytes(app_dir / "desktop-settings.json"), R"({"start_minimized":true})");
  // The legacy file has to survive: migration copies it and does not move it.
  EXPECT_EQ(read_bytes(legacy_dir / "desktop-settings.json"), R"({"start_minimized":true})");
  EXPECT_EQ(names_in(app_dir), (std::set<std::string>{"desktop-settings.json"}));
  const std::string line = fmt::format("--- настройки перенесены: {} -> {} ---\n",
                                       display_path(legacy_dir), display_path(app_dir));
  // Only the end of the log is compared, so other lines may come before this one. The line names
  // the two folders, not the files.
  EXPECT_TRUE(main_log().ends_with(line)) << main_log();
}

TEST_F(MigrationTest, EmptyLegacyFileDoesNothing) {
  fs::create_directories(legacy_dir);
  write_bytes(legacy_dir / "desktop-settings.json", "");
  migrate();
  // The application folder must not even be created when there is nothing to copy.
  EXPECT_FALSE(fs::exists(app_dir));
  EXPECT_EQ(main_log(), "");
}

TEST_F(MigrationTest, NoLegacyFileDoesNothing) {
  migrate();
  EXPECT_FALSE(fs::exists(app_dir));
}

TEST_F(MigrationTest, LegacyFolderInsteadOfFileDoesNothing) {
  // The call creates a folder under the settings file's own name, which must not be taken for a
  // file to copy.
  fs::create_directories(legacy_dir / "desktop-settings.json");
  migrate();
  EXPECT_FALSE(fs::exists(app_dir));
}

TEST_F(MigrationTest, TheNewFileAlwaysWins) {
  fs::create_directories(legacy_dir);
  fs::create_directories(app_dir);
  write_bytes(legacy_dir / "desktop-settings.json", "legacy");
  // Even an empty file counts as present here, although the loader would read it as defaults;
  // migration goes by existence, not content.
  write_bytes(app_dir / "desktop-settings.json", "");
  migrate();
  EXPECT_EQ(read_bytes(app_dir / "desktop-settings.json"), "");
  EXPECT_EQ(main_log(), "");
}

TEST_F(MigrationTest, AnyEntryAtTheNewNameWins) {
  fs::create_directories(legacy_dir);
  write_bytes(legacy_dir / "desktop-settings.json", "legacy");
  // A folder at the new name also blocks the copy and must be left as it is.
  fs::create_directories(app_dir / "desktop-settings.json");
  migrate();
  EXPECT_TRUE(fs::is_directory(app_dir / "desktop-settings.json"));
}

TEST_F(MigrationTest, NothingWithoutTheApplicationDataFolder) {
  fs::create_directories(legacy_dir);
  write_bytes(legacy_dir / "desktop-settings.json", "legacy");
  // This host has no application data folder, so there is nowhere to copy to even though a legacy
  // file is waiting.
  TestHost homeless{{std::nullopt, nullptr}, test_config()};
  migrate_legacy_settings(homeless, homeless.config().legacy_identifier);
  EXPECT_FALSE(fs::exists(app_dir));
}

}  // namespace
}  // namespace hx::test
