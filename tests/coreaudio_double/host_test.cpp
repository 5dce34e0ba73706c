// The list commands of halvex.exe as the page calls them, against the
// WebView2 stand-in and the Core Audio stand-in. The Core Audio stand-in is
// the device enumerator of a prefix of this test's own (coreaudio-prefix.sh),
// so no other test's processes ever load it.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <sstream>
#include <cstdlib>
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

// The document the page's messages come from, as its script names it.
const std::string kDocument = "aaaaaaaaaaaaaaaa";

// The page's message `id` of `body` ("i[...]", "c[...]").
std::string page_message(std::size_t id, const std::string& body) {
  // For id 2 the part after the page address reads "2:aaaaaaaaaaaaaaaa:$TOKEN", followed directly
  // by the body.
  return "message " + page() + " " + std::to_string(id) + ":" + kDocument + ":$TOKEN" + body;
}

// Sends null as the arguments; commands that need some build their body by hand and go through
// page_message().
std::string call(int id, const std::string& command) {
  return page_message(static_cast<std::size_t>(id), "i[\"" + command + "\",null]");
}

// The shell's answer to call `id` as the stand-in recorded it ("r" + JSON or
// "e" + message), empty while there is none.
std::string answer_of(const std::vector<std::string>& seen, int id) {
  // The comma after the id closes the number, so looking for call 1 does not match the answer to
  // call 10.
  const std::string prefix = "post [\"r\",\"" + kDocument + "\"," + std::to_string(id) + ",";
  for (const auto& line : seen) {
    // Dropping the five characters of "post " leaves a JSON array, whose element 3 is the answer
    // string.
    if (line.rfind(prefix, 0) == 0) return Json::parse(line.substr(5))[3].get<std::string>();
  }
  return {};
}

// A player under `name`: a process outside the shell's tree (the test, not
// the shell, starts it) that owns a session.
class Player {
 public:
  // The pid is known only once the process runs, so a test makes its players first and builds the
  // session list from their pids afterwards.
  Player(const std::filesystem::path& folder, const std::wstring& name) {
    const PROCESS_INFORMATION info =
        start_program(copy_player(std::filesystem::path(widen(HX_COREAUDIO_PLAYER_EXE)), folder, name));
    process_ = UniqueHandle(info.hProcess);
    pid_ = info.dwProcessId;
  }
  // Waits up to 10 s for the process to be gone, since later tests start players under the same
  // folder and file name.
  ~Player() {
    TerminateProcess(process_.get(), 0);
    WaitForSingleObject(process_.get(), 10000);
  }
  // A copy would end the same process twice, and the first copy to go would take the player from
  // the other.
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  std::uint32_t pid() const { return pid_; }

 private:
  UniqueHandle process_;
  std::uint32_t pid_ = 0;
};

// halvex.exe run from the folder whose mmdevapi.dll is the stand-in
// (coreaudio-prefix.sh), so LoadLibraryW(L"mmdevapi.dll") finds it.
std::filesystem::path shell_exe() {
  const std::wstring folder = widen(std::getenv("HX_COREAUDIO_APP_DIR") ? std::getenv("HX_COREAUDIO_APP_DIR") : "");
  if (folder.empty()) return {};
  const std::filesystem::path exe = std::filesystem::path(folder) / L"halvex.exe";
  // Overwrites the copy an earlier test left. A failed copy is reported, but the path is still
  // returned and the test goes on.
  EXPECT_TRUE(CopyFileW(widen(HX_HALVEX_EXE).c_str(), exe.c_str(), FALSE)) << GetLastError();
  return exe;
}

// The pid in the name keeps test processes running side by side apart, while the tests of one
// process share the folder. It is only named here, not created.
std::filesystem::path temp_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::filesystem::path(std::wstring(path, n)) / ("hx-coreaudio-" + std::to_string(GetCurrentProcessId()));
}

TEST(CoreAudioHost, ListsAnswerThePageAndTheCaptureCommandsAreKnown) {
  const std::filesystem::path folder = temp_folder();
  const Player zeta(folder / "z", L"Zeta.exe");
  const Player alpha(folder / "a", L"alpha.exe");
  // Four entries for two real players: pid 0 is the system sounds and Zeta is listed twice. The
  // page must get two processes, with neither the system sounds nor the repeat among them.
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "0," + std::to_string(zeta.pid()) + "," +
                                                       std::to_string(alpha.pid()) + "," + std::to_string(zeta.pid()));
  const DoubleRun run = run_with_double(
      {call(1, "list_audio_processes"), call(2, "list_excluded_processes"), call(3, "start_process_capture")},
      DoubleRunOptions{shell_exe(),
                       [](const std::vector<std::string>& seen) {
                         return !answer_of(seen, 1).empty() && !answer_of(seen, 2).empty() &&
                                !answer_of(seen, 3).empty();
                       },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  // alpha.exe comes first although Zeta is listed before it, as in a name order that ignores case;
  // by plain character codes "Z" would sort before "a".
  const Json listed = Json::array({Json{{"pid", alpha.pid()}, {"name", "alpha.exe"}},
                                   Json{{"pid", zeta.pid()}, {"name", "Zeta.exe"}}});
  EXPECT_EQ(answer_of(run.seen, 1), "r" + listed.dump()) << testing::PrintToString(run.seen);
  // Known, so its missing argument is what the page hears.
  EXPECT_EQ(answer_of(run.seen, 3).rfind("einvalid args `pid` for command `start_process_capture`", 0), 0u)
      << answer_of(run.seen, 3);
  // The shell itself, never the players this test started beside it.
  const std::string excluded = answer_of(run.seen, 2);
  ASSERT_EQ(excluded.rfind("r", 0), 0u) << excluded;
  const Json tree = Json::parse(excluded.substr(1));
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const Json& p) { return p["name"] == "halvex.exe"; }))
      << excluded;
  // The players make sound too, so a shell that excluded whatever has a session, rather than its
  // own process tree, would fail here.
  for (const Json& p : tree) {
    EXPECT_NE(p["pid"].get<std::uint32_t>(), zeta.pid());
    EXPECT_NE(p["pid"].get<std::uint32_t>(), alpha.pid());
  }
  EXPECT_NE(run.log.find("[process-audio] list_audio_processes: найдено 2 процессов со звуком"), std::string::npos)
      << run.log;
  // Checks the last line itself, so it fails on a live count other than 0 and also when something
  // is recorded after the unload.
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

TEST(CoreAudioHost, AFailedStepIsThePagesError) {
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "0");
  const ScopedEnv fail("HX_COREAUDIO_FAIL", "endpoint=80070490");
  // The system's wording comes from hresult_text() instead of being spelled out, so the
  // expectation follows whatever that helper returns on this prefix.
  const std::string text =
      "нет устройства вывода по умолчанию: " + hresult_text(HRESULT(0x80070490)) + " (HRESULT 0x80070490)";
  const DoubleRun run = run_with_double(
      {call(1, "list_audio_processes")},
      DoubleRunOptions{shell_exe(), [](const std::vector<std::string>& seen) { return !answer_of(seen, 1).empty(); }, nullptr});
  EXPECT_EQ(run.status, 0u);
  // The page and the log must carry the same text, which is why both checks use one string.
  EXPECT_EQ(answer_of(run.seen, 1), "e" + text);
  EXPECT_NE(run.log.find("[process-audio] list_audio_processes: ошибка: " + text), std::string::npos) << run.log;
}

// The page's channel 1 as the stand-in saw the shell post it: its JSON
// messages and its audio bytes, in order.
struct Channel {
  std::vector<Json> texts;
  std::vector<std::uint8_t> bytes;
};

// Gathers six bits per character and emits a byte once eight are there. "TWE=" is 19, 22, 4: 12
// bits give 0x4D and keep 4, then 10 bits give 0x61 and keep 2, which are dropped, so the result
// is "Ma".
std::vector<std::uint8_t> base64_decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const std::size_t v = alphabet.find(c);
    // Padding and line breaks are not in the alphabet and are skipped, as is a stray character,
    // which therefore raises no error.
    if (v == std::string::npos) continue;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      // Bits already emitted stay in the upper part of the word; the cast to eight bits removes
      // them.
      out.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  return out;
}

// Parses the whole recording again at each call. The wait conditions call it repeatedly while the
// shell runs, so it keeps no state between calls.
Channel channel_of(const std::vector<std::string>& seen) {
  Channel channel;
  for (const auto& line : seen) {
    // Data lines have the form ["d", document, channel, kind, payload]; those of other channels or
    // documents are passed over.
    if (line.rfind("post [\"d\",\"" + kDocument + "\",1,", 0) != 0) continue;
    const Json message = Json::parse(line.substr(5));
    // Kind 1 carries base64 bytes, which are joined across messages, so a frame split between two
    // messages comes out whole. Other kinds carry JSON and are kept one by one.
    if (message[3].get<int>() == 1) {
      const auto bytes = base64_decode(message[4].get<std::string>());
      channel.bytes.insert(channel.bytes.end(), bytes.begin(), bytes.end());
    } else {
      channel.texts.push_back(message[4]);
    }
  }
  return channel;
}

// The channels averaged, of interleaved stereo floats.
std::vector<double> mono_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<double> mono;
  // A frame is two 4-byte floats. An incomplete frame at the end is ignored here, so a test that
  // cares about whole frames has to check the byte count itself.
  for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
    // Copied out with memcpy because a byte buffer may not be read through a float pointer.
    float l, r;
    std::memcpy(&l, bytes.data() + at, 4);
    std::memcpy(&r, bytes.data() + at + 4, 4);
    // A tone that is equal in both channels keeps its level: 0.2 and 0.2 average to 0.2.
    mono.push_back((l + r) / 2.0);
  }
  return mono;
}

// Measures the level of one frequency with the Goertzel recurrence, which needs only the last two
// states instead of a full transform. The rate is fixed at 48000 Hz. A sine of amplitude A over N
// samples ends with a power near (A * N / 2) squared, so 2 * sqrt(power) / N gives A back.
double tone_dbfs(const std::vector<double>& mono, double hz) {
  const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / 48000);
  double s1 = 0, s2 = 0;
  for (double x : mono) {
    const double v = x + coeff * s1 - s2;
    s2 = s1;
    s1 = v;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Rounding can leave the power at or just below zero; it then counts as zero, whose logarithm is
  // minus infinity. Empty input ends the same way and would pass a silence check, so callers must
  // check the length first.
  return 20 * std::log10(power > 0 ? 2 * std::sqrt(power) / static_cast<double>(mono.size()) : 0);
}

// The stand-in's record of what the shell asked Core Audio for.
class CoreAudioRecord {
 public:
  CoreAudioRecord() : file_(temp_folder() / ("coreaudio-" + std::to_string(++count_) + ".txt")) {
    std::filesystem::create_directories(file_.parent_path());
    std::filesystem::remove(file_);
  }
  // Reads the file anew at each call, so lines written since the last one are seen. A file that
  // does not exist yet gives an empty list.
  std::vector<std::string> lines() const {
    std::ifstream in(file_);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Returns an empty string when no line matches, so a comparison with "" tells whether the step
  // was recorded at all.
  std::string first(const std::string& start) const {
    for (const auto& line : lines()) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return {};
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path file_;
  // Must stay below file_, whose value it reads: members are initialized in the order they are
  // declared. The variable lasts as long as the record, so the record has to exist before the
  // shell is started.
  ScopedEnv env_{"HX_COREAUDIO_RECORD", file_.string()};
};

// Finds "key=value" among words parted by white space, so a value ends at its first space. The key
// must start the word: "id" does not match "iid=...". A missing key gives an empty string.
std::string field(const std::string& line, const std::string& key) {
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  }
  return {};
}

// Lowest byte first, as the record prints memory: 0x1234 gives "34-12-00-00".
std::string le_bytes(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return text;
}

// 20 * log10(0.2) is -13.98. It has to change together with kToneAmplitude.
constexpr double kToneLevel = -13.98;  // the stand-in's tones: 0.2 of full scale

TEST(CoreAudioHost, OneApplicationsCaptureCarriesItsToneAndNoOther) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const Player second(folder / "s", L"second.exe");
  // The second player is the control: its 750 Hz would show up if the capture took in more than
  // the requested process.
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS",
                           std::to_string(first.pid()) + "@500," + std::to_string(second.pid()) + "@750");
  const CoreAudioRecord record;
  // The number after the marker is the channel the shell posts to, the same 1 that channel_of()
  // looks for.
  const std::string start = page_message(2, "i[\"start_process_capture\",{\"pid\":" + std::to_string(first.pid()) +
                                                ",\"onData\":\"__CHANNEL__:1\"}]");
  // The wait ends at 48000 * 8 bytes, which is one second of stereo float frames.
  const DoubleRun run = run_with_double(
      {page_message(1, "c[1]"), start},
      DoubleRunOptions{shell_exe(),
                       [](const std::vector<std::string>& seen) { return channel_of(seen).bytes.size() >= 48000 * 8; },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  // The start is answered with a plain null; the format and the sound arrive separately on the
  // channel.
  EXPECT_EQ(answer_of(run.seen, 2), "rnull");
  const Channel channel = channel_of(run.seen);
  ASSERT_FALSE(channel.texts.empty());
  // Compares the whole text, so an added, missing or renamed field fails too.
  EXPECT_EQ(channel.texts.front().dump(),
            R"({"bitsPerSample":32,"blockAlign":8,"channels":2,"float":true,"sampleRate":48000,"type":"format"})");
  EXPECT_EQ(channel.texts.size(), 1u) << "no error on the channel";
  EXPECT_EQ(channel.bytes.size() % 8, 0u) << "whole frames";
  const std::vector<double> mono = mono_of(channel.bytes);
  // The tolerance of 1 dB admits levels from -14.98 to -12.98, while the other player's tone must
  // stay below -60.
  EXPECT_NEAR(tone_dbfs(mono, 500), kToneLevel, 1.0);
  EXPECT_LT(tone_dbfs(mono, 750), -60);

  const std::string activate = record.first("activate ");
  EXPECT_EQ(field(activate, "path"), "VAD\\Process_Loopback") << activate;
  EXPECT_EQ(field(activate, "iid"), "IAudioClient");
  EXPECT_EQ(field(activate, "vt"), "65");
  // Twelve bytes: a 32-bit 1, the pid of the requested process and a 32-bit 0. Only the middle
  // four change from run to run.
  EXPECT_EQ(field(activate, "blob"), "01-00-00-00-" + le_bytes(first.pid()) + "-00-00-00-00");
  EXPECT_EQ(field(activate, "agile"), "1");
  const std::string init = record.first("initialize ");
  EXPECT_EQ(field(init, "flags"), "0x80060000") << init;
  // The figures agree with the format message the page got: 48000 frames of 8 bytes make 384000
  // bytes a second.
  EXPECT_EQ(field(init, "format"), "3/2/48000/384000/8/32/0");
  EXPECT_EQ(field(init, "duration"), "2000000");
  EXPECT_EQ(field(record.first("event "), "handle"), "set");
  EXPECT_EQ(field(record.first("service "), "iid"), "IAudioCaptureClient");
  // Closing the window stops the capture: the client is stopped and let go.
  EXPECT_NE(record.first("stop "), "");
  EXPECT_NE(record.first("released "), "");
  EXPECT_NE(run.log.find("[process-audio] start_capture: запрос захвата pid=" + std::to_string(first.pid())),
            std::string::npos)
      << run.log;
}

// The page's stop right after its start: answered, the thread ended within
// the bound, nothing after the stop on the channel.
TEST(CoreAudioHost, APagesStopEndsTheCaptureWithinTheBound) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", std::to_string(first.pid()) + "@500");
  const CoreAudioRecord record;
  // The order of the messages matters: the channel comes first, then the start that names it, then
  // the stop.
  const DoubleRun run = run_with_double(
      {page_message(1, "c[1]"),
       page_message(2, "i[\"start_process_capture\",{\"pid\":" + std::to_string(first.pid()) +
                           ",\"onData\":\"__CHANNEL__:1\"}]"),
       "wait", call(3, "stop_process_capture")},
      DoubleRunOptions{shell_exe(),
                       [](const std::vector<std::string>& seen) { return !answer_of(seen, 3).empty(); }, nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(answer_of(run.seen, 2), "rnull");
  EXPECT_EQ(answer_of(run.seen, 3), "rnull");
  EXPECT_NE(run.log.find("[process-audio] stop_capture: останавливаем захват"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("[process-audio] stop_capture: поток захвата завершён"), std::string::npos) << run.log;
  // The bound is checked through the log: this is the text for a thread that had not ended after
  // 2000 ms, so it must be absent.
  EXPECT_EQ(run.log.find("не завершился за 2000 мс"), std::string::npos);
  // Passes with no message at all, since the stop may come before the format is sent; an error
  // caused by stopping would fail.
  for (const Json& text : channel_of(run.seen).texts) EXPECT_EQ(text["type"], "format") << text.dump();
}

// Packets flagged silent reach the page as zeros of their full length (the
// stand-in fills them with noise); a session that ends mid-capture ends it
// with the error on the channel, its hint naming the source.
TEST(CoreAudioHost, SilentPacketsAreZerosAndAnEndedSessionIsTheChannelsError) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", std::to_string(first.pid()) + "@500");
  const std::string start = page_message(2, "i[\"start_process_capture\",{\"pid\":" + std::to_string(first.pid()) +
                                                ",\"onData\":\"__CHANNEL__:1\"}]");
  {
    // Set for this block only, so the run in the next block starts with its own mode.
    const ScopedEnv silent("HX_COREAUDIO_LOOPBACK", "silent");
    const DoubleRun run = run_with_double(
        {page_message(1, "c[1]"), start},
        DoubleRunOptions{shell_exe(),
                         [](const std::vector<std::string>& seen) { return channel_of(seen).bytes.size() >= 48000 * 4; },
                         nullptr});
    const Channel channel = channel_of(run.seen);
    // Has to come before the check for zeros, which an empty vector would pass. 48000 * 4 bytes
    // are half a second.
    ASSERT_GE(channel.bytes.size(), 48000u * 4);
    EXPECT_TRUE(std::all_of(channel.bytes.begin(), channel.bytes.end(), [](std::uint8_t b) { return b == 0; }))
        << "the noise of a silent packet reached the page";
  }
  {
    const ScopedEnv end("HX_COREAUDIO_LOOPBACK", "end=300");
    // Waits for two messages: the format that opens the capture and the error that ends it.
    const DoubleRun run = run_with_double(
        {page_message(1, "c[1]"), start},
        DoubleRunOptions{shell_exe(),
                         [](const std::vector<std::string>& seen) { return channel_of(seen).texts.size() >= 2; },
                         nullptr});
    const Channel channel = channel_of(run.seen);
    ASSERT_EQ(channel.texts.size(), 2u);
    EXPECT_EQ(channel.texts[1]["type"], "error");
    const std::string message = channel.texts[1]["message"].get<std::string>();
    // Searches instead of comparing, which leaves the words before the colon open and fixes the
    // hint and the code after it.
    EXPECT_NE(message.find(": процесс-источник закрылся или перестал отдавать звук (AUDCLNT_E_RESOURCES_INVALIDATED) "
                           "(HRESULT 0x88890026)"),
              std::string::npos)
        << message;
    // 4800 frames are a tenth of a second, so sound captured before the session ended must still
    // have been delivered.
    EXPECT_GE(channel.bytes.size(), 4800u * 8) << "the sound before the end";
  }
}

TEST(CoreAudioHost, AStalledActivationEndsWithTheServiceText) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", std::to_string(first.pid()));
  const ScopedEnv stall("HX_COREAUDIO_LOOPBACK", "stall");
  const std::string start = page_message(2, "i[\"start_process_capture\",{\"pid\":" + std::to_string(first.pid()) +
                                                ",\"onData\":\"__CHANNEL__:1\"}]");
  const DoubleRun run = run_with_double(
      {page_message(1, "c[1]"), start},
      DoubleRunOptions{shell_exe(),
                       [](const std::vector<std::string>& seen) { return !channel_of(seen).texts.empty(); }, nullptr});
  // The start succeeds even though the activation stalls, so the failure can reach the page only
  // through the channel.
  EXPECT_EQ(answer_of(run.seen, 2), "rnull");
  const Channel channel = channel_of(run.seen);
  // One message means the error came without a format before it: the capture never got as far as
  // having one.
  ASSERT_EQ(channel.texts.size(), 1u);
  const Json expected{{"message",
                       "не удалось начать захват звука: служба Windows не ответила за 10 с (процесс мог закрыться). "
                       "Выберите другое приложение или попробуйте снова"},
                      {"type", "error"}};
  EXPECT_EQ(channel.texts.front().dump(), expected.dump());
  EXPECT_TRUE(channel.bytes.empty());
}

// Half a second of the channel's sound from `from` seconds on, as mono.
std::vector<double> segment(const std::vector<double>& mono, double from, double seconds = 0.5) {
  // Seconds become sample positions: 0.05 gives 2400 to 26400. The start must not be negative,
  // because the position is unsigned.
  const auto begin = static_cast<std::size_t>(from * 48000);
  const auto end = std::min(mono.size(), begin + static_cast<std::size_t>(seconds * 48000));
  // A start at or past the end of the sound gives an empty result, which expect_tones() then
  // rejects by its length.
  return begin < end ? std::vector<double>(mono.begin() + begin, mono.begin() + end) : std::vector<double>();
}

void expect_tones(const std::vector<double>& mono, const std::vector<double>& heard,
                  const std::vector<double>& silent) {
  // Rules out empty sound, which would count as silent. Half a second also holds whole cycles of
  // 500, 750, 900 and 1000 Hz (250, 375, 450 and 500), so one tone does not leak into the
  // measurement of another. A failure here leaves only this helper, not the test that called it.
  ASSERT_GE(mono.size(), 24000u);
  for (double hz : heard) EXPECT_NEAR(tone_dbfs(mono, hz), kToneLevel, 1.0) << hz << " Hz";
  for (double hz : silent) EXPECT_LT(tone_dbfs(mono, hz), -60) << hz << " Hz";
}

// The system's sound: the players outside the shell, never the shell's own
// session; a player whose session leaves drops out of the mix and one that
// joins comes in, while the capture runs.
TEST(CoreAudioHost, TheSystemMixCarriesTheOutsidePlayersAndFollowsTheSessions) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const Player second(folder / "s", L"second.exe");
  const Player third(folder / "t", L"third.exe");
  const std::filesystem::path list = folder / "sessions.txt";
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the test goes on.
  const auto write_list = [&](const std::string& text) { std::ofstream(list) << text; };
  const std::string a = std::to_string(first.pid()), b = std::to_string(second.pid()), c = std::to_string(third.pid());
  // The shell gets a 900 Hz session of its own, so its sound would be noticed if it entered the
  // mix.
  write_list("self@900," + a + "@500," + b + "@750");
  // A file rather than the list variable, because the running shell would not see a change to the
  // test's own environment.
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS_FILE", list.string());
  const CoreAudioRecord record;
  constexpr std::size_t kSecond = 48000 * 8;
  // Zero means the list has not been changed yet; afterwards it holds the byte count at the
  // change, which makes the rewrite happen once.
  std::size_t changed_at = 0;
  const DoubleRun run = run_with_double(
      {page_message(1, "c[1]"),
       page_message(2, "i[\"start_system_capture\",{\"onData\":\"__CHANNEL__:1\"}]")},
      DoubleRunOptions{shell_exe(),
                       [&](const std::vector<std::string>& seen) {
                         const std::size_t bytes = channel_of(seen).bytes.size();
                         // The list changes after 0.6 s of sound, 230400 bytes. That leaves room
                         // for the first measured piece, which ends at 0.55 s. The run then goes
                         // on for four more seconds of sound, longer than the shell takes to look
                         // at the sessions again.
                         if (changed_at == 0 && bytes >= kSecond * 6 / 10) {
                           changed_at = bytes;
                           write_list("self@900," + b + "@750," + c + "@1000");
                         }
                         // The shell looks at the sessions every 2 s.
                         return changed_at != 0 && bytes >= changed_at + kSecond * 4;
                       },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(answer_of(run.seen, 2), "rnull");
  const Channel channel = channel_of(run.seen);
  ASSERT_FALSE(channel.texts.empty());
  EXPECT_EQ(channel.texts.front()["type"], "format");
  EXPECT_EQ(channel.texts.size(), 1u) << channel.texts.back().dump();
  const std::vector<double> mono = mono_of(channel.bytes);
  {
    SCOPED_TRACE("before the change");
    expect_tones(segment(mono, 0.05), {500, 750}, {900, 1000});
  }
  {
    SCOPED_TRACE("after the change");
    // Starts 0.6 s before the end, so at least 3.4 s of sound lie between the change and this
    // piece, and the last 0.1 s is left out.
    expect_tones(segment(mono, static_cast<double>(mono.size()) / 48000 - 0.6), {750, 1000}, {500, 900});
  }
  // Listening alone could miss a source opened and then muted, so the activations are checked as
  // well: the targets must be among the three players.
  for (const std::string& line : record.lines()) {
    if (line.rfind("activate ", 0) != 0) continue;
    const std::string target = field(line, "target");
    EXPECT_TRUE(target == a || target == b || target == c) << "the shell's own session was opened: " << line;
    EXPECT_EQ(field(line, "mode"), "0") << line;
  }
  EXPECT_NE(run.log.find("MIX_SESSIONS: источник first.exe (pid=" + a + ") убран — сессия исчезла (кадров отдал "),
            std::string::npos)
      << run.log;
  // A total of 2 after the third player joins shows that the first had already been taken out of
  // the count.
  EXPECT_NE(run.log.find("MIX_SESSIONS: источник добавлен third.exe (pid=" + c + "), источников всего 2"),
            std::string::npos);
  // Closing the window stopped the mix within the bound.
  EXPECT_NE(run.log.find("stop_capture: поток захвата завершён"), std::string::npos);
  EXPECT_EQ(run.log.find("не завершился за 2000 мс"), std::string::npos);
}

// The self-test's WAV: the header of 48 kHz stereo 16-bit, the data
// length that the report's frames give, and the samples as mono.
std::vector<double> read_wav(const std::filesystem::path& path, std::uint64_t frames) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 44u);
  // The header checks below read up to byte 43, so a shorter file has to stop here after being
  // reported.
  if (bytes.size() < 44) return {};
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  const auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1);
  EXPECT_EQ(u16(22), 2);
  EXPECT_EQ(u32(24), 48000u);
  // Four bytes a frame: 48000 * 4 is 192000.
  EXPECT_EQ(u32(28), 192000u);
  EXPECT_EQ(u16(34), 16);
  EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
  // The header and the file size must both agree with the report: 24000 frames give 96000 data
  // bytes, a file of 96044 and a RIFF size of 96036.
  EXPECT_EQ(u32(40), frames * 4);
  EXPECT_EQ(bytes.size(), 44 + frames * 4);
  EXPECT_EQ(u32(4), u32(40) + 36);
  std::vector<double> mono;
  for (std::size_t at = 44; at + 4 <= bytes.size(); at += 4) {
    // The cast brings the sign back, so 0xFFFF counts as -1. Dividing by 32767 puts the samples on
    // the scale of the float captures, which lets the same kToneLevel apply.
    mono.push_back((static_cast<std::int16_t>(u16(at)) + static_cast<std::int16_t>(u16(at + 2))) / 2.0 / 32767.0);
  }
  return mono;
}

// One self-test call: the mode its report must name, the tone it is told to look for, and whether
// that tone must be found.
struct SelfTestCase {
  const char* mode;
  const char* extra;  // the arguments that pick the mode
  double tone;
  bool found;
};

TEST(CoreAudioHost, TheSelfTestRecordsEachModeIntoAWavFile) {
  const std::filesystem::path folder = temp_folder();
  const Player first(folder / "f", L"first.exe");
  const Player second(folder / "s", L"second.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS",
                           std::to_string(first.pid()) + "@500," + std::to_string(second.pid()) + "@750");
  // The first two cases record the same player and differ only in the tone: 750 Hz belongs to the
  // second player, so it must be absent. The mix has to contain both tones.
  const std::vector<SelfTestCase> cases{
      {"INCLUDE", ",\"pid\":FIRST", 500, true},
      {"INCLUDE", ",\"pid\":FIRST", 750, false},
      {"MIX_SESSIONS", ",\"mix\":true", 750, true},
      {"MIX_SESSIONS", ",\"mix\":true", 500, true},
      {"EXCLUDE", "", 750, true},
  };
  std::vector<std::string> events;
  std::vector<std::filesystem::path> wavs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string extra = cases[i].extra;
    // Stands for the first player's pid, which is known only at run time; cases without it pass
    // through unchanged.
    if (const auto at = extra.find("FIRST"); at != std::string::npos) extra.replace(at, 5, std::to_string(first.pid()));
    wavs.push_back(folder / ("self-test-" + std::to_string(i) + ".wav"));
    // A recording left from before could otherwise be read in place of one the shell failed to
    // write.
    std::filesystem::remove(wavs.back());
    // Going through Json escapes the backslashes of a Windows path, which would otherwise break
    // the message.
    const Json path = wavs.back().string();
    // Ids start at 1, so case i is answered under i + 1. The extra text brings its own leading
    // comma, which lets an empty one still close the object correctly.
    events.push_back(page_message(i + 1, "i[\"diagnose_system_capture\",{\"path\":" + path.dump() +
                                             ",\"seconds\":0.5,\"toneHz\":" +
                                             std::to_string(static_cast<int>(cases[i].tone)) + extra + "}]"));
  }
  const std::size_t count = cases.size();
  // One shell serves the five calls, and the run may end only when the last of them is answered,
  // in whatever order the answers come.
  const DoubleRun run = run_with_double(
      events, DoubleRunOptions{shell_exe(),
                               [count](const std::vector<std::string>& seen) {
                                 for (std::size_t i = 1; i <= count; ++i) {
                                   if (answer_of(seen, static_cast<int>(i)).empty()) return false;
                                 }
                                 return true;
                               },
                               nullptr});
  EXPECT_EQ(run.status, 0u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i].mode) + " " + std::to_string(cases[i].tone));
    const std::string answer = answer_of(run.seen, static_cast<int>(i + 1));
    // Stops before parsing, because the text after an "e" is a message and not JSON.
    ASSERT_EQ(answer.rfind("r", 0), 0u) << answer;
    const Json report = Json::parse(answer.substr(1));
    EXPECT_EQ(report["mode"], cases[i].mode);
    EXPECT_EQ(report["tone_detected"].get<bool>(), cases[i].found) << answer;
    const auto frames = report["frames"].get<std::uint64_t>();
    // Half a second was asked for, and 0.5 * 48000 is 24000.
    EXPECT_GE(frames, 24000u);
    // The file is measured separately from the report, so a report that claims a tone the
    // recording lacks still fails.
    const std::vector<double> mono = read_wav(wavs[i], frames);
    if (cases[i].found) {
      EXPECT_NEAR(tone_dbfs(mono, cases[i].tone), kToneLevel, 1.5);
    } else {
      EXPECT_LT(tone_dbfs(mono, cases[i].tone), -60);
    }
  }
}

}  // namespace
}  // namespace hx::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
