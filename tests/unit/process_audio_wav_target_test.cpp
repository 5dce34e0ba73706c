/*
 * Pins down which WAV target paths are accepted, how refusals are worded and what a write leaves
 * on disk. The first group of tests works on text alone and passes the path flavor as an argument,
 * so Windows and POSIX rules are both checked on either platform. The fixture-based tests then run
 * the check and the write against a real folder and compare file contents and the folder's list of
 * names. Messages are compared in full where the wording is fixed, and by their prefix where the
 * reason varies.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "process_audio/wav_target.h"

namespace hx {
namespace {

using namespace std::string_literals;

constexpr PathFlavor kPosix = PathFlavor::kPosix;
constexpr PathFlavor kWindows = PathFlavor::kWindows;

// These texts are spelled out in full, so a change of wording in the path rules shows up as a
// failure in the table below.
const std::string kName = "имя файла должно оканчиваться на .wav";
const std::string kNul = "путь содержит нулевой символ";
const std::string kControl = "путь содержит управляющий символ";
const std::string kNetwork = "сетевые пути и пути устройств не поддерживаются";
const std::string kColon = "двоеточие допустимо только после буквы диска";

TEST(WavPathTest, TableOfPaths) {
  struct Case {
    std::string path;
    PathFlavor flavor;
    // An empty optional means the path is accepted; otherwise the whole message has to match.
    std::optional<std::string> problem;
  };
  // Some rows also fix the order of the rules. A lone NUL has no .wav ending, yet the NUL is what
  // gets reported, and a device path with a colon after its drive letter is reported as a network
  // path. The s suffix on rows with \0 matters: a plain literal would be cut at the NUL, so
  // "/tmp/x.wav\0.sh" would turn into the acceptable "/tmp/x.wav".
  const std::vector<Case> cases = {
      // The name's ending, in any case, and only the last component's.
      {"/home/u/rec.wav", kPosix, std::nullopt},
      {"/home/u/REC.WAV", kPosix, std::nullopt},
      {"/home/u/rec.Wav", kPosix, std::nullopt},
      {"rec.wav", kPosix, std::nullopt},
      {"./out/rec.wav", kPosix, std::nullopt},
      {"/home/u/запись.wav", kPosix, std::nullopt},
      {"/home/u/.bashrc", kPosix, kName},
      {"/home/u/rec.wav.sh", kPosix, kName},
      {"/home/u/rec.wa", kPosix, kName},
      {"/home/u/recwav", kPosix, kName},
      {"/home/u/rec.wav/", kPosix, kName},
      {"/home/u/rec.wav/.", kPosix, kName},
      {"/home/u/rec.wav/..", kPosix, kName},
      {"", kPosix, kName},
      {"/", kPosix, kName},
      // A backslash is a name character on POSIX, not a separator.
      {"/tmp/a\\rec.wav", kPosix, std::nullopt},
      {"/tmp/rec.wav\\", kPosix, kName},
      // Nothing the text cannot carry whole: NUL truncates, control
      // characters forge log lines.
      {"/tmp/x.wav\0.sh"s, kPosix, kNul},
      {"/home/u/.profile\0.wav"s, kPosix, kNul},
      {"\0"s, kPosix, kNul},
      {"/tmp/a\nb.wav", kPosix, kControl},
      {"/tmp/a\rb.wav", kPosix, kControl},
      {"/tmp/a\x1b[0mb.wav", kPosix, kControl},
      {"/tmp/a\x7f.wav", kPosix, kControl},
      {"/tmp/a\tb.wav", kPosix, kControl},
      // Colons and leading doubled slashes are ordinary on POSIX.
      {"//tmp/rec.wav", kPosix, std::nullopt},
      {"/tmp/a:b.wav", kPosix, std::nullopt},
      {"/tmp/NUL.wav", kPosix, std::nullopt},

      // Windows: both separators, drives.
      {"C:\\Users\\u\\rec.wav", kWindows, std::nullopt},
      {"C:/Users/u/REC.WAV", kWindows, std::nullopt},
      {"c:rec.wav", kWindows, std::nullopt},
      {"\\Users\\u\\rec.wav", kWindows, std::nullopt},
      {"rec.wav", kWindows, std::nullopt},
      {"C:\\Users\\u\\rec.wav\\", kWindows, kName},
      {"C:\\Users\\u\\rec.wav/", kWindows, kName},
      {"C:\\Users\\u\\rec.wav.", kWindows, kName},
      {"C:\\Users\\u\\rec.wav ", kWindows, kName},
      {"C:\\Users\\u\\start.bat", kWindows, kName},
      {"C:", kWindows, kName},
      {"C:\\x.wav\0.bat"s, kWindows, kNul},
      {"C:\\a\nb.wav", kWindows, kControl},
      // Device and network namespaces, with either separator.
      {"\\\\?\\C:\\rec.wav", kWindows, kNetwork},
      {"\\\\.\\C:\\rec.wav", kWindows, kNetwork},
      {"\\\\.\\pipe\\rec.wav", kWindows, kNetwork},
      {"\\\\server\\share\\rec.wav", kWindows, kNetwork},
      {"//server/share/rec.wav", kWindows, kNetwork},
      {"//?/C:/rec.wav", kWindows, kNetwork},
      {"\\/server/share/rec.wav", kWindows, kNetwork},
      {"/\\server\\share\\rec.wav", kWindows, kNetwork},
      {"\\??\\C:\\rec.wav", kWindows, kNetwork},
      {"\\\\?\\UNC\\server\\share\\rec.wav", kWindows, kNetwork},
      // Streams of another file.
      {"C:\\notes.txt:rec.wav", kWindows, kColon},
      {"C:\\u\\rec.wav:x.wav", kWindows, kColon},
      {"rec:x.wav", kWindows, kColon},
      {"1:\\rec.wav", kWindows, kColon},
      // Device names in every folder, whatever the extension.
      {"C:\\u\\NUL.wav", kWindows, "имя «NUL.wav» занято устройством Windows"},
      {"C:\\u\\nul.WAV", kWindows, "имя «nul.WAV» занято устройством Windows"},
      {"C:\\u\\con.x.wav", kWindows, "имя «con.x.wav» занято устройством Windows"},
      {"C:\\u\\AUX .wav", kWindows, "имя «AUX .wav» занято устройством Windows"},
      {"C:\\u\\com1.wav", kWindows, "имя «com1.wav» занято устройством Windows"},
      {"C:\\u\\LPT9.wav", kWindows, "имя «LPT9.wav» занято устройством Windows"},
      {"C:\\u\\COM\xC2\xB9.wav", kWindows, "имя «COM\xC2\xB9.wav» занято устройством Windows"},
      {"C:\\u\\CONOUT$.wav", kWindows, "имя «CONOUT$.wav» занято устройством Windows"},
      {"C:\\u\\prn.wav", kWindows, "имя «prn.wav» занято устройством Windows"},
      {"C:\\u\\console.wav", kWindows, std::nullopt},
      {"C:\\u\\com10.wav", kWindows, std::nullopt},
      {"C:\\u\\nul\\rec.wav", kWindows, std::nullopt},
  };
  for (const Case& c : cases) {
    std::ostringstream shown;
    // A NUL is shown as the two characters \0, so a failure message displays the whole path and
    // tells such a row from its shortened twin.
    for (char ch : c.path) shown << (ch == '\0' ? std::string("\\0") : std::string(1, ch));
    EXPECT_EQ(wav_path_problem(c.path, c.flavor), c.problem)
        << (c.flavor == kPosix ? "posix " : "windows ") << shown.str();
  }
}

TEST(WavPathTest, NativeRulesAreThePlatformsOwn) {
#ifdef _WIN32
  // The flavor is fixed when the program is built, so each build checks one of the two branches.
  EXPECT_EQ(kNativePathFlavor, PathFlavor::kWindows);
#else
  EXPECT_EQ(kNativePathFlavor, PathFlavor::kPosix);
#endif
}

TEST(WavPathTest, EveryRefusedKindIsNamed) {
  EXPECT_EQ(wav_target_kind_problem(TargetKind::kAbsent), std::nullopt);
  EXPECT_EQ(wav_target_kind_problem(TargetKind::kRegular), std::nullopt);
  // The refused kinds are listed by hand; a new refused kind has to be added here to be covered.
  for (TargetKind kind : {TargetKind::kLink, TargetKind::kReparsePoint, TargetKind::kDirectory, TargetKind::kSpecial}) {
    const auto problem = wav_target_kind_problem(kind);
    // ASSERT leaves the test when there is no message, so the next line does not dereference an
    // empty optional.
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->empty());
  }
  EXPECT_EQ(wav_target_kind_problem(TargetKind::kDirectory), "это папка, а не файл");
}

TEST(WavPathTest, MessagesKeepToOneLine) {
  EXPECT_EQ(wav_write_error("/tmp/a.wav", "причина"), "не удалось записать WAV «/tmp/a.wav»: причина");
  // Control bytes come out as \x and two uppercase hex digits: the newline becomes \x0A and the
  // NUL \x00. The expected text holds a real backslash, and the s suffix keeps the part of the
  // input after the NUL.
  EXPECT_EQ(wav_write_error("/tmp/a\nb\0.wav"s, "x"), "не удалось записать WAV «/tmp/a\\x0Ab\\x00.wav»: x");
}

// The temporary name is made of the target's folder part, kept byte for byte, and the token;
// nothing of the target's own name goes into it. Staying in one folder lets a finished file take
// the target's place by a rename within one file system.
TEST(WavPathTest, TemporaryFileIsBesideTheTarget) {
  EXPECT_EQ(wav_temp_path("/a/b/rec.wav", kPosix, "ff"), "/a/b/.hx-wav-ff.tmp");
  EXPECT_EQ(wav_temp_path("rec.wav", kPosix, "ff"), ".hx-wav-ff.tmp");
  // The backslash belongs to the name on POSIX, so the folder here is the root and not "/a\".
  EXPECT_EQ(wav_temp_path("/a\\b.wav", kPosix, "ff"), "/.hx-wav-ff.tmp");
  EXPECT_EQ(wav_temp_path("C:\\a/b\\rec.wav", kWindows, "ff"), "C:\\a/b\\.hx-wav-ff.tmp");
  // No separator may be added after the drive: "C:x" is relative to the drive's current folder,
  // while "C:\x" lies in its root.
  EXPECT_EQ(wav_temp_path("C:rec.wav", kWindows, "ff"), "C:.hx-wav-ff.tmp");
  // A long name cannot make the temporary one too long for the folder.
  EXPECT_EQ(wav_temp_path("/a/" + std::string(250, 'x') + ".wav", kPosix, "ff"), "/a/.hx-wav-ff.tmp");
}

// Against a real folder, on both platforms.
class WavTargetFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named after the running test, so the tests of this fixture do not see each
    // other's files. The name is the same on each run, hence the removal of leftovers before the
    // folder is created.
    folder_ = std::filesystem::temp_directory_path() / ("hx-wav-target-" + std::string(info->name()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    // The overload with an error code does not throw when the folder cannot be removed, so cleanup
    // does not fail a test that has passed.
    std::filesystem::remove_all(folder_, ec);
  }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  // Binary mode keeps Windows from translating line ends. A file that cannot be opened reads as an
  // empty string.
  static std::string read(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The stream is a temporary, closed at the end of the statement, so the bytes are written out
  // before the caller goes on.
  static void put(const std::string& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      out.push_back(entry.path().filename().string());
    // Directory iteration has no defined order; sorting makes the list comparable with a literal.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::filesystem::path folder_;
};

TEST_F(WavTargetFolderTest, CreatesAndReplacesWholeFiles) {
  const std::string target = path("rec.wav");
  ASSERT_TRUE(check_wav_target(target));
  ASSERT_TRUE(write_wav_target(target, "first"));
  EXPECT_EQ(read(target), "first");
  // The second round meets an existing regular file, which has to pass the check just as an absent
  // one did.
  ASSERT_TRUE(check_wav_target(target));
  ASSERT_TRUE(write_wav_target(target, std::string(100000, 'x')));
  EXPECT_EQ(read(target), std::string(100000, 'x'));
  // A temporary file left behind by either write would appear here as a second name.
  EXPECT_EQ(names(), std::vector<std::string>{"rec.wav"});
}

TEST_F(WavTargetFolderTest, RefusesAFolderAndAWrongName) {
  // The folder's name ends in .wav, so it gets past the name rule and is refused for its kind.
  const std::string folder = path("inner.wav");
  std::filesystem::create_directory(folder);
  // Both calls run while the list is being built, before the first pass of the loop, and each has
  // to give the same refusal.
  for (const auto& result : {check_wav_target(folder), write_wav_target(folder, "x")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "не удалось записать WAV «" + folder + "»: это папка, а не файл");
  }
  const std::string script = path("start.sh");
  put(script, "old");
  for (const auto& result : {check_wav_target(script), write_wav_target(script, "x")}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "не удалось записать WAV «" + script + "»: имя файла должно оканчиваться на .wav");
  }
  // The old content shows that the refused write did not touch the file.
  EXPECT_EQ(read(script), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"inner.wav", "start.sh"}));
}

// The check accepts a target that does not exist yet, and it does not complain that the folder is
// absent too; the write is the step that reports it.
TEST_F(WavTargetFolderTest, AMissingFolderFailsAtTheWriteNotBefore) {
  const std::string target = path("missing/rec.wav");
  EXPECT_TRUE(check_wav_target(target));
  const auto written = write_wav_target(target, "x");
  ASSERT_FALSE(written);
  // Only the prefix is compared, because the reason after it is not fixed by this test.
  EXPECT_TRUE(written.error().starts_with("не удалось записать WAV «" + target + "»: ")) << written.error();
}

}  // namespace
}  // namespace hx
