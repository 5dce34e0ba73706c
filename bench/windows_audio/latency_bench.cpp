// Under Wine: the time from a Core Audio stand-in packet to the page's
// onmessage in halvex.exe's mix of 4 sessions, through the WebView2
// stand-in. The Core Audio
// stand-in records when it handed out each packet; a watcher here stamps
// each audio message the moment the WebView2 stand-in records it (polled
// every millisecond); both stamps are the performance counter, which Wine
// shares between processes. A message's latency is counted from the latest
// of the 4 packets holding its last frame. Run by run.sh in the stand-in's
// own prefix.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/config.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "double_run.h"
#include "players.h"
#include "test_host.h"

namespace hx::test {
namespace {

const std::string kDocument = "aaaaaaaaaaaaaaaa";

std::string page_message(std::size_t id, const std::string& body) {
  return "message " + make_config().window.url + " " + std::to_string(id) + ":" + kDocument + ":$TOKEN" + body;
}

std::filesystem::path temp_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::filesystem::path(std::wstring(path, n)) / ("hx-latency-" + std::to_string(GetCurrentProcessId()));
}

std::filesystem::path shell_exe() {
  const char* folder = std::getenv("HX_COREAUDIO_APP_DIR");
  const std::filesystem::path exe = std::filesystem::path(widen(folder != nullptr ? folder : "")) / L"halvex.exe";
  CopyFileW(widen(HX_HALVEX_EXE).c_str(), exe.c_str(), FALSE);
  return exe;
}

long long qpc() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

std::size_t base64_bytes(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') ? 1 : 0;
  return n * 6 / 8;
}

// Audio messages as they appear in the WebView2 stand-in's record: the
// channel's frames up to the message's end, and when it was seen.
class Watcher {
 public:
  void start() {
    if (thread_.joinable()) return;
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"HX_WEBVIEW2_DOUBLE_RECORD", path, MAX_PATH);
    path_ = path;
    thread_ = std::thread([this] { run(); });
  }
  ~Watcher() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t frames() const { return frames_.load(); }
  struct Seen {
    std::uint64_t end_frame;
    long long at;
  };
  std::vector<Seen> seen;

 private:
  void run() {
    const std::string prefix = "post [\"d\",\"" + kDocument + "\",1,1,\"";
    std::string pending;
    std::uint64_t offset = 0;
    while (!stop_) {
      HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        char buffer[1 << 16];
        DWORD got = 0;
        while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) {
          pending.append(buffer, got);
          offset += got;
        }
        CloseHandle(h);
        const long long now = qpc();
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1)) {
          const std::string line = pending.substr(0, nl);
          if (line.rfind(prefix, 0) != 0) continue;
          frames_ += base64_bytes(line.substr(prefix.size())) / 8;
          seen.push_back({frames_.load(), now});
        }
      }
      Sleep(1);
    }
  }
  std::wstring path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
};

struct Packet {
  std::string target;
  std::uint64_t first, frames;
  long long at;
};

std::vector<Packet> packets(const std::filesystem::path& record) {
  std::vector<Packet> out;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("packet ", 0) != 0) continue;
    Packet p{};
    std::istringstream words(line);
    for (std::string w; words >> w;) {
      if (w.rfind("target=", 0) == 0) p.target = w.substr(7);
      if (w.rfind("first=", 0) == 0) p.first = std::stoull(w.substr(6));
      if (w.rfind("frames=", 0) == 0) p.frames = std::stoull(w.substr(7));
      if (w.rfind("qpc=", 0) == 0) p.at = std::stoll(w.substr(4));
    }
    out.push_back(p);
  }
  return out;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

TEST(Latency, PacketToPageMessage) {
  const double seconds = std::getenv("HX_BENCH_SECONDS") ? std::atof(std::getenv("HX_BENCH_SECONDS")) : 5;
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const std::filesystem::path folder = temp_folder();
  // Four players outside the shell's tree (siblings of it), mixed.
  std::vector<UniqueHandle> players;
  std::string list;
  for (int i = 0; i < 4; ++i) {
    const PROCESS_INFORMATION player = start_program(
        copy_player(widen(HX_COREAUDIO_PLAYER_EXE), folder, L"player" + std::to_wstring(i) + L".exe"));
    players.emplace_back(player.hProcess);
    list += (i ? "," : "") + std::to_string(player.dwProcessId) + "@" + std::to_string(500 + 250 * i);
  }
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", list);
  const ScopedEnv times("HX_COREAUDIO_LOOPBACK", "times");
  std::vector<double> medians, p95s, maxima;
  for (int run = 0; run < 3; ++run) {
    const std::filesystem::path record = folder / ("record-" + std::to_string(run) + ".txt");
    std::filesystem::remove(record);
    const ScopedEnv record_to("HX_COREAUDIO_RECORD", record.string());
    Watcher watcher;
    const DoubleRun result = run_with_double(
        {page_message(1, "c[1]"), page_message(2, "i[\"start_system_capture\",{\"onData\":\"__CHANNEL__:1\"}]")},
        DoubleRunOptions{shell_exe(),
                         [&](const std::vector<std::string>&) {
                           watcher.start();
                           return watcher.frames() >= seconds * 48000;
                         },
                         nullptr});
    watcher.stop();
    const std::vector<Packet> given = packets(record);
    // The mix's frame k is frame k of every source: a message waits for
    // the source whose packet holding its last frame came latest.
    std::vector<double> ms;
    for (const auto& s : watcher.seen) {
      const std::uint64_t last = s.end_frame - 1;
      std::vector<std::string> found;
      long long latest = 0;
      for (const Packet& p : given) {
        if (p.first <= last && last < p.first + p.frames &&
            std::find(found.begin(), found.end(), p.target) == found.end()) {
          found.push_back(p.target);
          latest = std::max(latest, p.at);
        }
      }
      if (found.size() == 4) {
        ms.push_back(static_cast<double>(s.at - latest) * 1000.0 / static_cast<double>(frequency.QuadPart));
      }
    }
    ASSERT_FALSE(ms.empty()) << "no audio message matched a packet";
    medians.push_back(percentile(ms, 0.5));
    p95s.push_back(percentile(ms, 0.95));
    maxima.push_back(percentile(ms, 1.0));
    std::printf("run %d: %zu messages, %zu packets\n", run + 1, ms.size(), given.size());
  }
  for (auto& p : players) TerminateProcess(p.get(), 0);
  const auto line = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s: %.1f ms (%.1f-%.1f)\n", what, v[1], v.front(), v.back());
  };
  std::printf("the mix of 4 sessions: stand-in packet -> page message, 3 runs of %.0f s, median (min-max); watcher "
              "polls every 1 ms\n",
              seconds);
  line("median", medians);
  line("95th percentile", p95s);
  line("maximum", maxima);
}

}  // namespace
}  // namespace hx::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
