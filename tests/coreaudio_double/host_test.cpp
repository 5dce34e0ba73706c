// The list commands of halvex.exe as the page calls them, against the
// WebView2 stand-in and the Core Audio stand-in. The Core Audio stand-in is
// the device enumerator of a prefix of this test's own (coreaudio-prefix.sh),
// so no other test's processes ever load it.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "double_run.h"
#include "players.h"
#include "test_host.h"

namespace hx::test {
namespace {

std::string page() { return make_config().window.url; }

std::string call(int id, const std::string& command) {
  return "message " + page() + " " + std::to_string(id) + ":$TOKENi[\"" + command + "\",null]";
}

// The shell's answer to call `id` as the stand-in recorded it ("r" + JSON or
// "e" + message), empty while there is none.
std::string answer_of(const std::vector<std::string>& seen, int id) {
  const std::string prefix = "post [\"r\"," + std::to_string(id) + ",";
  for (const auto& line : seen) {
    if (line.rfind(prefix, 0) == 0) return Json::parse(line.substr(5))[2].get<std::string>();
  }
  return {};
}

// A player under `name`: a process outside the shell's tree (the test, not
// the shell, starts it) that owns a session.
class Player {
 public:
  Player(const std::filesystem::path& folder, const std::wstring& name) {
    const PROCESS_INFORMATION info =
        start_program(copy_player(std::filesystem::path(widen(HX_COREAUDIO_PLAYER_EXE)), folder, name));
    process_ = UniqueHandle(info.hProcess);
    pid_ = info.dwProcessId;
  }
  ~Player() {
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 10000);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  std::uint32_t pid() const { return pid_; }

 private:
  UniqueHandle process_;
  std::uint32_t pid_ = 0;
};

std::filesystem::path temp_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::filesystem::path(std::wstring(path, n)) / ("hx-coreaudio-" + std::to_string(GetCurrentProcessId()));
}

TEST(CoreAudioHost, ListsAnswerThePageAndCaptureCommandsAreUnknown) {
  const std::filesystem::path folder = temp_folder();
  const Player zeta(folder / "z", L"Zeta.exe");
  const Player alpha(folder / "a", L"alpha.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "0," + std::to_string(zeta.pid()) + "," +
                                                       std::to_string(alpha.pid()) + "," + std::to_string(zeta.pid()));
  const DoubleRun run = run_with_double(
      {call(1, "list_audio_processes"), call(2, "list_excluded_processes"), call(3, "start_process_capture")},
      DoubleRunOptions{{},
                       [](const std::vector<std::string>& seen) {
                         return !answer_of(seen, 1).empty() && !answer_of(seen, 2).empty() &&
                                !answer_of(seen, 3).empty();
                       },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  const Json listed = Json::array({Json{{"pid", alpha.pid()}, {"name", "alpha.exe"}},
                                   Json{{"pid", zeta.pid()}, {"name", "Zeta.exe"}}});
  EXPECT_EQ(answer_of(run.seen, 1), "r" + listed.dump()) << testing::PrintToString(run.seen);
  EXPECT_EQ(answer_of(run.seen, 3), "eCommand start_process_capture not found");
  // The shell itself, never the players this test started beside it.
  const std::string excluded = answer_of(run.seen, 2);
  ASSERT_EQ(excluded.rfind("r", 0), 0u) << excluded;
  const Json tree = Json::parse(excluded.substr(1));
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Json& p) { return p["name"] == "halvex.exe"; }))
      << excluded;
  for (const Json& p : tree) {
    EXPECT_NE(p["pid"].get<std::uint32_t>(), zeta.pid());
    EXPECT_NE(p["pid"].get<std::uint32_t>(), alpha.pid());
  }
  EXPECT_NE(run.log.find("[process-audio] list_audio_processes: найдено 2 процессов со звуком"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

TEST(CoreAudioHost, AFailedStepIsThePagesError) {
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "0");
  const ScopedEnv fail("HX_COREAUDIO_FAIL", "endpoint=80070490");
  const std::string text =
      "нет устройства вывода по умолчанию: " + hresult_text(HRESULT(0x80070490)) + " (HRESULT 0x80070490)";
  const DoubleRun run = run_with_double(
      {call(1, "list_audio_processes")},
      DoubleRunOptions{{}, [](const std::vector<std::string>& seen) { return !answer_of(seen, 1).empty(); }, nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(answer_of(run.seen, 1), "e" + text);
  EXPECT_NE(run.log.find("[process-audio] list_audio_processes: ошибка: " + text), std::string::npos) << run.log;
}

}  // namespace
}  // namespace hx::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
