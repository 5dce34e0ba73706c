// The Windows session mix of 4 sessions under Wine, against the Core Audio
// stand-in: CPU time of the mix's thread per second of mixed sound, and how
// much of it the stand-in's own tone synthesis takes on that thread (its
// packets are made inside GetBuffer), measured by reading the same 4
// clients without mixing.
// Usage: hx_coreaudio_mix_bench.exe [seconds of sound, default 10]

#include <windows.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/com_ptr.h"
#include "process_audio/audio_capture.h"
#include "process_audio/process_loopback_win.h"

namespace {

std::filesystem::path exe_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

double thread_cpu_ms() {
  FILETIME created, ended, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &ended, &kernel, &user)) return -1;
  const auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

class CountingSink final : public hx::AudioSink {
 public:
  hx::Status send_format(const hx::AudioFormat&) override { return {}; }
  hx::Status send_audio(std::span<const std::uint8_t> bytes) override {
    frames += bytes.size() / 8;
    return {};
  }
  void send_error(std::string_view text) override { std::fprintf(stderr, "error: %.*s\n", int(text.size()), text.data()); }
  std::atomic<std::uint64_t> frames{0};
};

// A player whose starter has ended: outside this process's tree, as the
// mix wants its sources.
DWORD start_outside_player(const std::filesystem::path& player, int index) {
  const std::filesystem::path copy = std::filesystem::temp_directory_path() / ("hx-mix-bench-" + std::to_string(index) + ".exe");
  CopyFileW(player.c_str(), copy.c_str(), FALSE);
  std::wstring command = L"\"" + player.wstring() + L"\" spawn \"" + copy.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(player.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 0;
  WaitForSingleObject(info.hProcess, 30000);
  DWORD pid = 0;
  GetExitCodeProcess(info.hProcess, &pid);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return pid;
}

// The same 4 clients read by event, nothing mixed: the stand-in's share.
double read_without_mix(const std::vector<DWORD>& pids, double seconds, std::uint64_t& frames) {
  std::vector<hx::ComPtr<IAudioClient>> clients;
  std::vector<hx::ComPtr<IAudioCaptureClient>> readers;
  std::vector<HANDLE> events;
  WAVEFORMATEX f{WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 384000, 8, 32, 0};
  for (DWORD pid : pids) {
    auto client = hx::activate_process_loopback(pid, hx::LoopbackMode::kIncludeTree);
    if (!client) return -1;
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    (*client)->Initialize(AUDCLNT_SHAREMODE_SHARED, 0x80060000, 2000000, 0, &f, nullptr);
    (*client)->SetEventHandle(event);
    hx::ComPtr<IAudioCaptureClient> reader;
    (*client)->GetService(__uuidof(IAudioCaptureClient), reader.out_void());
    (*client)->Start();
    events.push_back(event);
    readers.push_back(std::move(reader));
    clients.push_back(std::move(*client));
  }
  const double start = thread_cpu_ms();
  std::uint64_t first = 0;
  std::vector<float> queue;
  while (first < seconds * 48000) {
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE, 200);
    for (std::size_t i = 0; i < readers.size(); ++i) {
      UINT32 next = 0;
      while (SUCCEEDED(readers[i]->GetNextPacketSize(&next)) && next > 0) {
        BYTE* data = nullptr;
        UINT32 n = 0;
        DWORD flags = 0;
        if (FAILED(readers[i]->GetBuffer(&data, &n, &flags, nullptr, nullptr))) break;
        if (i == 0) first += n;
        readers[i]->ReleaseBuffer(n);
      }
    }
  }
  const double used = thread_cpu_ms() - start;
  for (auto& c : clients) c->Stop();
  for (HANDLE e : events) CloseHandle(e);
  frames = first;
  return used;
}

// The smallest step the thread clock takes.
double clock_step_ms() {
  const double first = thread_cpu_ms();
  double now = first;
  while (now == first) now = thread_cpu_ms();
  return now - first;
}

void print(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::printf("%s: %.2f (%.2f-%.2f)\n", what, values[values.size() / 2], values.front(), values.back());
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HMODULE module = LoadLibraryW((exe_folder() / HX_COREAUDIO_DOUBLE_DLL).c_str());
  if (module == nullptr) return 2;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  auto activate = reinterpret_cast<hx::wasapi::ActivateAudioInterfaceAsyncFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "ActivateAudioInterfaceAsync")));
  IUnknown* factory = nullptr;
  DWORD cookie = 0;
  if (get == nullptr || activate == nullptr ||
      FAILED(get(__uuidof(MMDeviceEnumerator), __uuidof(IClassFactory), reinterpret_cast<void**>(&factory))) ||
      FAILED(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie))) {
    return 3;
  }
  hx::replace_activate_function(activate);

  std::vector<DWORD> pids;
  std::string list;
  for (int i = 0; i < 4; ++i) {
    pids.push_back(start_outside_player(exe_folder() / HX_COREAUDIO_PLAYER_EXE, i));
    list += (i ? "," : "") + std::to_string(pids.back());
  }
  SetEnvironmentVariableA("HX_COREAUDIO_SESSIONS", list.c_str());

  std::vector<double> totals, alones;
  for (int run = 0; run < 3; ++run) {
    CountingSink sink;
    hx::AudioCaptureControl control;
    HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    double mix_cpu = 0;
    std::uint64_t mixed = 0;
    std::thread mixer([&] {
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      const double start = thread_cpu_ms();
      const hx::Status status = hx::run_session_mix(sink, stop, control);
      mix_cpu = thread_cpu_ms() - start;
      mixed = sink.frames.load();
      if (!status) std::fprintf(stderr, "mix: %s\n", status.error().c_str());
      CoUninitialize();
    });
    while (sink.frames.load() < seconds * 48000) Sleep(50);
    control.stop();
    SetEvent(stop);
    mixer.join();
    CloseHandle(stop);
    std::uint64_t read = 0;
    const double alone = read_without_mix(pids, seconds, read);
    totals.push_back(mix_cpu / (static_cast<double>(mixed) / 48000));
    alones.push_back(alone / (static_cast<double>(read) / 48000));
  }
  std::vector<double> own;
  for (std::size_t i = 0; i < totals.size(); ++i) own.push_back(totals[i] - alones[i]);
  std::printf("clock: GetThreadTimes, steps of %.1f ms here; 3 runs of %.0f s of sound each, median (min-max)\n",
              clock_step_ms(), seconds);
  print("mix thread, ms CPU per s of sound", totals);
  print("baseline: the same 4 clients read unmixed (the stand-in's synthesis), ms per s", alones);
  print("the mix itself (the difference), ms per s", own);
  std::vector<double> percent;
  for (double v : own) percent.push_back(v / 10);
  print("the mix itself, % of a core (goal <= 1)", percent);
  for (DWORD pid : pids) {
    HANDLE p = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (p != nullptr) {
      TerminateProcess(p, 0);
      CloseHandle(p);
    }
  }
  CoRevokeClassObject(cookie);
  return 0;
}
