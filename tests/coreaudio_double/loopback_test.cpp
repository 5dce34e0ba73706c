// The stand-in's process loopback driven by the documented calls alone, as
// a Windows program would: ActivateAudioInterfaceAsync with the 12-byte
// parameters, the completion through an agile handler, Initialize,
// SetEventHandle, GetService and the capture packets, over real Wine
// processes whose trees decide which tones a capture carries.

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/com_ptr.h"
#include "core/win_handle.h"
#include "players.h"
#include "test_host.h"

namespace hx::test {
namespace {

using Activate = HRESULT(WINAPI*)(LPCWSTR, REFIID, PROPVARIANT*, IActivateAudioInterfaceCompletionHandler*,
                                  IActivateAudioInterfaceAsyncOperation**);
using LiveObjects = long (*)();
// Both pointers stay null until StandIn::SetUp fills them, and Live and activate call through them
// unchecked. GoogleTest runs no test after a fatal failure in an environment's SetUp, so the
// assertions there guard those calls.
Activate g_activate = nullptr;
LiveObjects g_live_objects = nullptr;

std::filesystem::path exe_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// The process id in the name keeps test processes that run at the same time out of each other's
// folders. The path is only composed here; Record's constructor creates the folder.
std::filesystem::path temp_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, path);
  return std::filesystem::path(std::wstring(path, n)) / ("hx-loopback-" + std::to_string(GetCurrentProcessId()));
}

class StandIn : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    // The full path beside the test executable makes the loader take that library instead of
    // searching for one by name. The module is not freed, so the two function pointers stay valid
    // until the process ends.
    HMODULE module = LoadLibraryW((exe_folder() / HX_COREAUDIO_DOUBLE_DLL).c_str());
    ASSERT_NE(module, nullptr) << GetLastError();
    g_activate = reinterpret_cast<Activate>(reinterpret_cast<void*>(GetProcAddress(module, "ActivateAudioInterfaceAsync")));
    g_live_objects =
        reinterpret_cast<LiveObjects>(reinterpret_cast<void*>(GetProcAddress(module, "hx_coreaudio_live_objects")));
    ASSERT_NE(g_activate, nullptr);
    ASSERT_NE(g_live_objects, nullptr);
  }
  void TearDown() override { CoUninitialize(); }
};

// The initializer runs before main, so the environment is registered by the time RUN_ALL_TESTS
// starts. GoogleTest takes ownership of the object and deletes it, so nothing here may delete it.
const auto* const g_stand_in = ::testing::AddGlobalTestEnvironment(new StandIn);

// The stand-in's objects alive once the completion threads have let theirs
// go: `baseline` when the caller released all it was handed.
long live_after(long baseline) {
  // Polls up to 1000 times with 10 ms between, about ten seconds, because completion threads may
  // release their references after the test has dropped its own. The last count comes back even
  // when it differs, so the caller has to compare it.
  for (int i = 0; i < 1000 && g_live_objects() != baseline; ++i) Sleep(10);
  return g_live_objects();
}

// Every test starts from what is alive before it (a stalled activation
// keeps its objects for the life of the process).
class Live {
 public:
  // Locals are destroyed in reverse order, so a test declares its Live first and keeps its
  // activations in an inner scope. An activation still open when this runs would be counted as a
  // leak after the full wait.
  ~Live() { EXPECT_EQ(live_after(baseline_), baseline_) << "the caller kept stand-in objects alive"; }

 private:
  const long baseline_ = g_live_objects();
};

// The caller's completion handler; agile unless a test asks otherwise.
class Handler final : public IActivateAudioInterfaceCompletionHandler, public IAgileObject {
 public:
  // The event is manual-reset because activate waits on it twice, first with a zero timeout and
  // then for up to ten seconds. An auto-reset event could be consumed by the first wait, and a
  // completion that had already arrived would then look like a timeout.
  explicit Handler(bool agile) : agile_(agile), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    // Both bases derive from IUnknown, so a plain cast to it would be ambiguous. Answering
    // IUnknown through the completion handler base gives one fixed identity pointer, as COM
    // requires.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IActivateAudioInterfaceCompletionHandler))) {
      *out = static_cast<IActivateAudioInterfaceCompletionHandler*>(this);
    } else if (agile_ && IsEqualIID(iid, IID_IAgileObject)) {
      *out = static_cast<IAgileObject*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation* operation) override {
    thread_ = GetCurrentThreadId();
    // The handler takes its own reference, since the one behind the argument is the caller's. It
    // is given back in the destructor.
    operation->AddRef();
    operation_ = operation;
    // Signalled last: operation_ is a plain pointer, and the waiting thread reads it only after
    // the wait succeeds. Setting the event earlier would let that thread see a null operation.
    SetEvent(done_.get());
    return S_OK;
  }
  HANDLE done() const { return done_.get(); }
  DWORD thread() const { return thread_; }
  IActivateAudioInterfaceAsyncOperation* operation() const { return operation_; }

 private:
  // Being private, the destructor can be reached only through Release, which rules out a Handler
  // on the stack that COM references could outlive.
  ~Handler() {
    if (operation_ != nullptr) operation_->Release();
  }
  const bool agile_;
  UniqueHandle done_;
  // Starts at one, the reference of whoever wrote new; activate gives it up with its final
  // Release.
  std::atomic<long> refs_{1};
  std::atomic<DWORD> thread_{0};
  IActivateAudioInterfaceAsyncOperation* operation_ = nullptr;
};

// The defaults show how far an activation got. result remains E_PENDING if no completion was seen,
// and early remains S_OK if the call failed or the completion came before the question could be
// asked.
struct Activation {
  HRESULT call = E_FAIL;
  bool completed = false;
  DWORD completion_thread = 0;
  HRESULT result = E_PENDING;
  HRESULT early = S_OK;  // GetActivateResult asked before the completion
  ComPtr<IAudioClient> client;
};

// Packs three 32-bit values at offsets 0, 4 and 8 in the machine's little-endian order. For
// example, (1, 7, 0) becomes 01 00 00 00, 07 00 00 00, 00 00 00 00.
std::vector<BYTE> params_bytes(DWORD type, DWORD pid, DWORD mode) {
  std::vector<BYTE> bytes(12);
  std::memcpy(bytes.data(), &type, 4);
  std::memcpy(bytes.data() + 4, &pid, 4);
  std::memcpy(bytes.data() + 8, &mode, 4);
  return bytes;
}

// The defaults make a well-formed request apart from the empty blob, so a test names only the
// fields it wants to differ.
struct Request {
  std::wstring path = L"VAD\\Process_Loopback";
  VARTYPE vt = VT_BLOB;
  std::vector<BYTE> bytes;
  bool agile = true;
  bool wait = true;
};

Activation activate(Request request) {
  Activation a;
  PROPVARIANT params{};
  params.vt = request.vt;
  params.blob.cbSize = static_cast<ULONG>(request.bytes.size());
  // The blob borrows the vector's storage. request is a by-value parameter, so the bytes last
  // until this function returns and must not be freed through the PROPVARIANT.
  params.blob.pBlobData = request.bytes.data();
  auto* handler = new Handler(request.agile);
  ComPtr<IActivateAudioInterfaceAsyncOperation> operation;
  a.call = g_activate(request.path.c_str(), __uuidof(IAudioClient), &params, handler, operation.out());
  if (SUCCEEDED(a.call) && operation) {
    HRESULT result = S_OK;
    ComPtr<IUnknown> early;
    // A zero timeout just asks whether the completion has already happened. It can still arrive
    // between this check and the next call, so early is dependable only where the activation is
    // stalled.
    if (WaitForSingleObject(handler->done(), 0) != WAIT_OBJECT_0) {
      a.early = operation->GetActivateResult(&result, early.out());
    }
    if (request.wait) a.completed = WaitForSingleObject(handler->done(), 10000) == WAIT_OBJECT_0;
    if (a.completed) {
      a.completion_thread = handler->thread();
      ComPtr<IUnknown> activated;
      // Two results are in play: the method's own HRESULT, expected to be S_OK even for a failed
      // activation, and the activation's outcome in a.result. The interface may be null although
      // both succeed, as in the NoInterface case, so it is tested before being queried.
      EXPECT_EQ(handler->operation()->GetActivateResult(&a.result, activated.out()), S_OK);
      if (activated) {
        EXPECT_EQ(activated.query(a.client), S_OK);
      }
    }
  }
  handler->Release();
  return a;
}

// Shorthand for a valid request of type 1. Mode 0 captures the target's process tree and mode 1
// captures everything except it.
Activation activate(DWORD pid, DWORD mode) { return activate(Request{.bytes = params_bytes(1, pid, mode)}); }

// The derived fields must agree with the others: 2 channels of 4 bytes make a block of 8, and
// 48000 blocks a second make 384000 bytes.
WAVEFORMATEX float_format() {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  f.nChannels = 2;
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = 32;
  f.nBlockAlign = 8;
  f.nAvgBytesPerSec = 384000;
  return f;
}

// Loopback and event callback are both required, as the EventOnly and NoEvent cases show. The
// conversion flag is what lets a 44100 Hz PCM format through.
constexpr DWORD kDocumentedFlags =
    AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM;

// A started capture: the event-driven reading of the documentation.
struct Capture {
  ComPtr<IAudioClient> client;
  ComPtr<IAudioCaptureClient> packets;
  UniqueHandle event;
  WAVEFORMATEX format{};
  std::vector<DWORD> flags_seen;

  // The caller must have checked that the client is not null, because the expectations below do
  // not stop the constructor. The event is auto-reset, so each successful wait in read consumes
  // one signal.
  Capture(ComPtr<IAudioClient> c, const WAVEFORMATEX& f, DWORD flags = kDocumentedFlags)
      : client(std::move(c)), event(CreateEventW(nullptr, FALSE, FALSE, nullptr)), format(f) {
    // The order matters: before Initialize, GetService is refused, and Start is refused until an
    // event handle is set. The duration is in units of 100 ns, so 2000000 is 200 ms.
    EXPECT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, 2000000, 0, &format, nullptr), S_OK);
    EXPECT_EQ(client->SetEventHandle(event.get()), S_OK);
    EXPECT_EQ(client->GetService(__uuidof(IAudioCaptureClient), packets.out_void()), S_OK);
    EXPECT_EQ(client->Start(), S_OK);
  }
  ~Capture() {
    // Stopping here, before the members are destroyed, ends the stream while its event handle is
    // still open.
    if (client) client->Stop();
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // `frames` more frames as floats (mono: the channels averaged), or the
  // failing call's HRESULT.
  HRESULT read(std::size_t frames, std::vector<double>& mono) {
    // Appends to mono without clearing it and takes whole packets, so it may deliver more than was
    // asked for. Frames read before a failure stay in mono, which the test of an ending session
    // relies on.
    std::size_t got = 0;
    while (got < frames) {
      if (WaitForSingleObject(event.get(), 5000) != WAIT_OBJECT_0) return HRESULT_FROM_WIN32(WAIT_TIMEOUT);
      // Drains packets until the next size is zero. An auto-reset event does not count signals, so
      // several packets may stand behind one wake-up, and leaving them would make the reader fall
      // behind.
      for (;;) {
        UINT32 next = 0;
        if (HRESULT hr = packets->GetNextPacketSize(&next); FAILED(hr)) return hr;
        if (next == 0) break;
        BYTE* data = nullptr;
        UINT32 n = 0;
        DWORD flags = 0;
        if (HRESULT hr = packets->GetBuffer(&data, &n, &flags, nullptr, nullptr); FAILED(hr)) return hr;
        // The flags are recorded but do not alter the decoding: a packet marked silent still has
        // its bytes turned into samples, so a test can look at what such a packet holds.
        flags_seen.push_back(flags);
        for (UINT32 i = 0; i < n; ++i) {
          double sum = 0;
          for (UINT32 c = 0; c < format.nChannels; ++c) {
            // The byte offset of channel c in frame i. In stereo float, frame 3 and channel 1 give
            // (3 * 2 + 1) * 32 / 8 = 28. The copies below avoid assuming that the packet is
            // aligned for the sample type.
            const BYTE* at = data + (static_cast<std::size_t>(i) * format.nChannels + c) * format.wBitsPerSample / 8;
            if (format.wBitsPerSample == 32) {
              float v;
              std::memcpy(&v, at, 4);
              sum += v;
            } else {
              std::int16_t v;
              std::memcpy(&v, at, 2);
              sum += v / 32767.0;
            }
          }
          mono.push_back(sum / format.nChannels);
        }
        got += n;
        if (HRESULT hr = packets->ReleaseBuffer(n); FAILED(hr)) return hr;
      }
    }
    return S_OK;
  }
};

// The tone's amplitude in dBFS (Goertzel), -inf for none.
double tone_dbfs(const std::vector<double>& mono, double hz, double rate = 48000) {
  // A sine of amplitude A over N samples has a magnitude of about A * N / 2 at its own frequency,
  // hence the 2 / N below. At 0.2 over 24000 samples that is 2400, which scales back to 0.2, or
  // about -14 dBFS. The rate must be the capture's own.
  const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
  double s1 = 0, s2 = 0;
  for (double x : mono) {
    const double s = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // Testing power first also covers an empty vector, whose power is zero, so there is no division
  // by its size. Rounding that leaves power slightly negative counts as no tone instead of
  // reaching the square root.
  const double amplitude = power > 0 ? 2 * std::sqrt(power) / static_cast<double>(mono.size()) : 0;
  return 20 * std::log10(amplitude);
}

std::vector<std::string> record_lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Record {
 public:
  // file_ is declared before env_ because env_ is built from its path. Removing the file clears
  // what an earlier process with the same id may have left, and the counter gives each Record in
  // this process its own file.
  Record() : file_(temp_folder() / ("record-" + std::to_string(++count_) + ".txt")), env_("HX_COREAUDIO_RECORD", file_.string()) {
    std::filesystem::create_directories(file_.parent_path());
    std::filesystem::remove(file_);
  }
  std::vector<std::string> lines() const { return record_lines(file_); }
  // Reads the file afresh on each call and returns the first line with this prefix. With no match
  // the result is empty, and field then yields an empty string too, so a missing line shows up as
  // a failed comparison.
  std::string first(const std::string& start) const {
    for (const std::string& line : lines()) {
      if (line.rfind(start, 0) == 0) return line;
    }
    return {};
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path file_;
  ScopedEnv env_;
};

// Matches whole words up to the equals sign, so "size" finds "12" in "size=12" but ignores a
// longer key that starts the same way. Values end at white space, so one containing a space would
// come back cut short.
std::string field(const std::string& line, const std::string& key) {
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  }
  return {};
}

// Players started by this test process (so in its tree), ended with the test.
class Players {
 public:
  ~Players() {
    // A player already ended through end_at is still in the list; terminating it again has no
    // effect, and the wait returns at once.
    for (auto& process : processes_) end(process.get());
  }
  DWORD start(const std::wstring& name) {
    PROCESS_INFORMATION info = start_program(copy_player(exe_folder() / HX_COREAUDIO_PLAYER_EXE, temp_folder(), name));
    processes_.emplace_back(info.hProcess);
    return info.dwProcessId;
  }
  // One whose starter has ended, so it is outside this process's tree.
  DWORD start_outside(const std::wstring& name) {
    const std::filesystem::path player = copy_player(exe_folder() / HX_COREAUDIO_PLAYER_EXE, temp_folder(), name);
    PROCESS_INFORMATION starter = start_program(exe_folder() / HX_COREAUDIO_PLAYER_EXE, L" spawn \"" + player.wstring() + L"\"");
    UniqueHandle owned(starter.hProcess);
    // The starter passes the new player's process id back as its exit code, which can be read only
    // once it has ended. Its end is also what cuts the player off from this process's tree.
    EXPECT_EQ(WaitForSingleObject(owned.get(), 30000), WAIT_OBJECT_0);
    DWORD pid = 0;
    EXPECT_TRUE(GetExitCodeProcess(owned.get(), &pid));
    // The starter's own handle to the player is out of reach here, so one is opened by id with
    // just the rights that end needs: terminate and wait.
    processes_.emplace_back(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    return pid;
  }
  // The index follows the order of the start calls. The handle stays in the vector, so the other
  // players keep their indices.
  void end_at(std::size_t index) { end(processes_.at(index).get()); }

 private:
  static void end(HANDLE process) {
    TerminateProcess(process, 0);
    // TerminateProcess returns before the process is gone; waiting makes sure that it has ended
    // when the test goes on.
    WaitForSingleObject(process, 10000);
  }
  std::vector<UniqueHandle> processes_;
};

// Writes the id in the byte order of the recorded blob: 4242 is 0x1092, which gives "92-10-00-00".
std::string le_hex(DWORD pid) {
  const unsigned v = pid;
  char text[16];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF, v >> 24);
  return text;
}

TEST(LoopbackActivation, RecordsTheDocumentedRequestAndCompletesOnAThreadOfItsOwn) {
  const Live live;
  const Record record;
  {
    Activation a = activate(4242, 1);
    ASSERT_EQ(a.call, S_OK);
    ASSERT_TRUE(a.completed);
    EXPECT_EQ(a.result, S_OK);
    ASSERT_TRUE(a.client);
    EXPECT_NE(a.completion_thread, GetCurrentThreadId());
    const std::string line = record.first("activate ");
    EXPECT_EQ(field(line, "path"), "VAD\\Process_Loopback") << line;
    EXPECT_EQ(field(line, "iid"), "IAudioClient");
    EXPECT_EQ(field(line, "vt"), "65");
    EXPECT_EQ(field(line, "size"), "12");
    EXPECT_EQ(field(line, "blob"), "01-00-00-00-" + le_hex(4242) + "-01-00-00-00");
    EXPECT_EQ(field(line, "target"), "4242");
    EXPECT_EQ(field(line, "mode"), "1");
    EXPECT_EQ(field(line, "agile"), "1");
    EXPECT_EQ(field(record.first("completed "), "thread"), std::to_string(a.completion_thread));
    WAVEFORMATEX* mix = nullptr;
    EXPECT_EQ(a.client->GetMixFormat(&mix), E_NOTIMPL);
    EXPECT_EQ(mix, nullptr);
  }
}

// One row of the activation table. When call is a failure, result and client are not compared, so
// CallFails can carry S_OK there without meaning it.
struct ActivationCase {
  const char* name;
  const char* switches;
  Request request;
  HRESULT call;
  HRESULT result;  // when the call succeeded
  bool client;
  const char* agile;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its raw bytes.
void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }

class ActivationCaseTest : public ::testing::TestWithParam<ActivationCase> {};

TEST_P(ActivationCaseTest, AnswersAsTheServiceWould) {
  const Live live;
  const ActivationCase& c = GetParam();
  const Record record;
  const ScopedEnv switches("HX_COREAUDIO_LOOPBACK", c.switches[0] ? std::optional<std::string>(c.switches) : std::nullopt);
  {
    Activation a = activate(c.request);
    EXPECT_EQ(a.call, c.call);
    if (SUCCEEDED(c.call)) {
      EXPECT_TRUE(a.completed);
      EXPECT_EQ(a.result, c.result);
      EXPECT_EQ(static_cast<bool>(a.client), c.client);
    }
    // Checked even when the call fails, so the request has to be recorded in that case as well.
    EXPECT_EQ(field(record.first("activate "), "agile"), c.agile);
  }
}

const std::vector<BYTE> kInclude7 = params_bytes(1, 7, 0);

// The switch values are HRESULTs in hex. OnlyForItsPid aims its failure at process 8 while the
// request targets 7, so the activation must succeed. ShortBlob keeps the type and the process id
// but cuts off the mode. The names become test name suffixes, so they must be unique and free of
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationCaseTest,
    ::testing::Values(
        ActivationCase{"Documented", "", Request{.bytes = kInclude7}, S_OK, S_OK, true, "1"},
        ActivationCase{"NotAgile", "", Request{.bytes = kInclude7, .agile = false}, S_OK, S_OK, true, "0"},
        ActivationCase{"CallFails", "call=80070005", Request{.bytes = kInclude7}, E_ACCESSDENIED, S_OK, false, "1"},
        ActivationCase{"ResultFails", "result=88890004", Request{.bytes = kInclude7}, S_OK,
                       AUDCLNT_E_DEVICE_INVALIDATED, false, "1"},
        ActivationCase{"OnlyForItsPid", "result=88890004@8", Request{.bytes = kInclude7}, S_OK, S_OK, true, "1"},
        ActivationCase{"NoInterface", "empty", Request{.bytes = kInclude7}, S_OK, S_OK, false, "1"},
        ActivationCase{"DevicePath", "", Request{.path = L"{E6327CAD-DCEC-4949-AE8A-991E976A79D2}", .bytes = kInclude7},
                       S_OK, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false, "1"},
        ActivationCase{"NotABlob", "", Request{.vt = VT_UI4, .bytes = kInclude7}, S_OK, E_INVALIDARG, false, "1"},
        ActivationCase{"ShortBlob", "", Request{.bytes = std::vector<BYTE>(kInclude7.begin(), kInclude7.begin() + 8)},
                       S_OK, E_INVALIDARG, false, "1"},
        ActivationCase{"DefaultType", "", Request{.bytes = params_bytes(0, 7, 0)}, S_OK, E_INVALIDARG, false, "1"},
        ActivationCase{"UnknownMode", "", Request{.bytes = params_bytes(1, 7, 2)}, S_OK, E_INVALIDARG, false, "1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackActivation, AStalledActivationNeverCompletesAndHasNoResultYet) {
  const Record record;
  const ScopedEnv switches("HX_COREAUDIO_LOOPBACK", "stall");
  // Waiting would spend the full ten seconds on a completion that is not coming. With no
  // completion to race against, early reliably holds the answer to a premature question.
  const Activation a = activate(Request{.bytes = kInclude7, .wait = false});
  EXPECT_EQ(a.call, S_OK);
  EXPECT_EQ(a.early, static_cast<HRESULT>(0x8000000E));  // E_ILLEGAL_METHOD_CALL
  EXPECT_NE(record.first("activate ").find(" stalled"), std::string::npos);
  EXPECT_EQ(record.first("completed "), "");
}

struct InitializeCase {
  const char* name;
  DWORD flags;
  WAVEFORMATEX format;
  HRESULT expected;
};

void PrintTo(const InitializeCase& c, std::ostream* out) { *out << c.name; }

// The block size and byte rate follow from the arguments: 44100 Hz in stereo gives 4 bytes a block
// and 176400 bytes a second.
WAVEFORMATEX pcm16(DWORD rate, WORD channels) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

class InitializeCaseTest : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(InitializeCaseTest, TakesTheDocumentedFlagsAndFormats) {
  const Live live;
  const InitializeCase& c = GetParam();
  const Record record;
  {
    Activation a = activate(7, 0);
    ASSERT_TRUE(a.client);
    // Called directly instead of through Capture, whose constructor expects success. The record is
    // then checked for refused requests too.
    EXPECT_EQ(a.client->Initialize(AUDCLNT_SHAREMODE_SHARED, c.flags, 2000000, 0, &c.format, nullptr), c.expected);
    const std::string line = record.first("initialize ");
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08lX", c.flags);
    EXPECT_EQ(field(line, "flags"), flags) << line;
    EXPECT_EQ(field(line, "duration"), "2000000");
  }
}

// LoopbackAndEvent and ConversionNotAskedFor share the same flags and differ only in format, which
// pins the refusal on the missing conversion flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitializeCaseTest,
    ::testing::Values(
        InitializeCase{"SampleFlags", kDocumentedFlags, float_format(), S_OK},
        InitializeCase{"SampleFlagsWithQuality", kDocumentedFlags | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY,
                       pcm16(44100, 2), S_OK},
        InitializeCase{"LoopbackAndEvent", AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                       float_format(), S_OK},
        InitializeCase{"ConversionNotAskedFor", AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                       pcm16(44100, 2), AUDCLNT_E_UNSUPPORTED_FORMAT},
        InitializeCase{"EventOnly", AUDCLNT_STREAMFLAGS_EVENTCALLBACK, float_format(), E_INVALIDARG},
        InitializeCase{"NoEvent", AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM, float_format(),
                       E_INVALIDARG}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackCapture, StartWantsTheEventAndASecondInitializeIsRefused) {
  const Live live;
  {
    Activation a = activate(7, 0);
    ASSERT_TRUE(a.client);
    const WAVEFORMATEX f = float_format();
    ComPtr<IAudioCaptureClient> early;
    EXPECT_EQ(a.client->GetService(__uuidof(IAudioCaptureClient), early.out_void()), AUDCLNT_E_NOT_INITIALIZED);
    ASSERT_EQ(a.client->Initialize(AUDCLNT_SHAREMODE_SHARED, kDocumentedFlags, 2000000, 0, &f, nullptr), S_OK);
    EXPECT_EQ(a.client->Initialize(AUDCLNT_SHAREMODE_SHARED, kDocumentedFlags, 2000000, 0, &f, nullptr),
              AUDCLNT_E_ALREADY_INITIALIZED);
    EXPECT_EQ(a.client->Start(), AUDCLNT_E_EVENTHANDLE_NOT_SET);
  }
}

struct ToneCase {
  const char* name;
  bool target_is_self;  // this test process, the parent of both players
  bool target_second;   // else the first player
  DWORD mode;
  bool first_heard;   // 500 Hz
  bool second_heard;  // 750 Hz
  bool outside_heard; // 1000 Hz, a player outside this process's tree
};

void PrintTo(const ToneCase& c, std::ostream* out) { *out << c.name; }

class ToneCaseTest : public ::testing::TestWithParam<ToneCase> {};

// The expected tone has an amplitude of 0.2, about -14 dBFS, with 1 dB allowed either way. An
// absent tone must stay below -60 dBFS, which minus infinity also satisfies.
void expect_tone(const std::vector<double>& mono, double hz, bool heard, double rate = 48000) {
  const double level = tone_dbfs(mono, hz, rate);
  if (heard) {
    EXPECT_NEAR(level, 20 * std::log10(0.2), 1.0) << hz << " Hz";
  } else {
    EXPECT_LT(level, -60) << hz << " Hz";
  }
}

TEST_P(ToneCaseTest, CarriesTheTonesOfTheProcessesTheTreeTakesIn) {
  const Live live;
  const ToneCase& c = GetParam();
  Players players;
  const DWORD first = players.start(L"first.exe");
  const DWORD second = players.start(L"second.exe");
  const DWORD outside = players.start_outside(L"outside.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", "0," + std::to_string(first) + "," + std::to_string(second) +
                                                        ":i," + std::to_string(outside) + "@1000");
  // target_is_self takes precedence; target_second matters only when it is false.
  const DWORD target = c.target_is_self ? GetCurrentProcessId() : c.target_second ? second : first;
  {
    Activation a = activate(target, c.mode);
    ASSERT_TRUE(a.client);
    Capture capture(std::move(a.client), float_format());
    std::vector<double> mono;
    // Half a second at 48000 Hz. 24000 frames hold 250, 375 and 500 whole periods of the three
    // tones, so one tone hardly leaks into the measurement of another.
    ASSERT_EQ(capture.read(24000, mono), S_OK);
    expect_tone(mono, 500, c.first_heard);
    expect_tone(mono, 750, c.second_heard);
    expect_tone(mono, 1000, c.outside_heard);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToneCaseTest,
                         ::testing::Values(ToneCase{"IncludeOnePlayer", false, false, 0, true, false, false},
                                           ToneCase{"IncludeTheOther", false, true, 0, false, true, false},
                                           ToneCase{"IncludeTheParent", true, false, 0, true, true, false},
                                           ToneCase{"ExcludeOnePlayer", false, false, 1, false, true, true},
                                           ToneCase{"ExcludeTheParent", true, false, 1, false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoopbackCapture, AConvertedFormatCarriesTheSameTone) {
  Players players;
  const DWORD first = players.start(L"first.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", std::to_string(first) + "@880");
  Activation a = activate(first, 0);
  ASSERT_TRUE(a.client);
  Capture capture(std::move(a.client), pcm16(44100, 1), kDocumentedFlags | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY);
  std::vector<double> mono;
  ASSERT_EQ(capture.read(22050, mono), S_OK);
  // The rate has to be passed along: with the default of 48000 the filter would look at 880 *
  // 44100 / 48000 = 808.5 Hz and miss the tone.
  expect_tone(mono, 880, true, 44100);
}

TEST(LoopbackCapture, SilentPacketsAreFlaggedAndHoldNoise) {
  Players players;
  const DWORD first = players.start(L"first.exe");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS", std::to_string(first));
  const ScopedEnv switches("HX_COREAUDIO_LOOPBACK", "silent");
  Activation a = activate(first, 0);
  ASSERT_TRUE(a.client);
  Capture capture(std::move(a.client), float_format());
  std::vector<double> mono;
  ASSERT_EQ(capture.read(4800, mono), S_OK);
  ASSERT_FALSE(capture.flags_seen.empty());
  for (DWORD flags : capture.flags_seen) EXPECT_TRUE(flags & AUDCLNT_BUFFERFLAGS_SILENT) << flags;
  double peak = 0;
  for (double v : mono) peak = std::max(peak, std::abs(v));
  // The limit lies above the 0.2 amplitude of a normal tone, so ordinary tone data would not pass
  // for the noise expected here.
  EXPECT_GT(peak, 0.3) << "a reader that ignores the flag must be caught";
}

TEST(LoopbackCapture, ASessionThatEndsInvalidatesTheCapture) {
  const ScopedEnv switches("HX_COREAUDIO_LOOPBACK", "end=300");
  Activation a = activate(7, 0);
  ASSERT_TRUE(a.client);
  Capture capture(std::move(a.client), float_format());
  std::vector<double> mono;
  // Asks for thirty seconds of audio so that the session's end, not the frame count, is what stops
  // the read.
  EXPECT_EQ(capture.read(48000 * 30, mono), AUDCLNT_E_RESOURCES_INVALIDATED);
  EXPECT_GE(mono.size(), 4800u);
}

// A player that ends falls silent; one whose session joins (the list file
// rewritten) is heard, within the same capture.
TEST(LoopbackCapture, PlayersLeavingAndJoiningChangeWhatIsHeard) {
  Players players;
  const DWORD first = players.start(L"first.exe");
  const DWORD second = players.start(L"second.exe");
  const std::filesystem::path list = temp_folder() / "sessions.txt";
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // test continues.
  const auto write_list = [&](const std::string& text) { std::ofstream(list) << text; };
  write_list(std::to_string(first) + "@500");
  const ScopedEnv sessions("HX_COREAUDIO_SESSIONS_FILE", list.string());
  Activation a = activate(GetCurrentProcessId(), 0);
  ASSERT_TRUE(a.client);
  Capture capture(std::move(a.client), float_format());
  std::vector<double> before;
  ASSERT_EQ(capture.read(9600, before), S_OK);
  expect_tone(before, 500, true);
  expect_tone(before, 750, false);

  players.end_at(0);
  // The first player stays listed, so its silence must come from the process having ended and not
  // from its entry being gone.
  write_list(std::to_string(first) + "@500," + std::to_string(second) + "@750");
  // Past the stand-in's 100 ms look at the sessions.
  std::vector<double> skipped;
  // 9600 frames are 200 ms, twice the interval named above, so the mixture of old and new sessions
  // is thrown away before the second measurement.
  ASSERT_EQ(capture.read(9600, skipped), S_OK);
  std::vector<double> after;
  ASSERT_EQ(capture.read(9600, after), S_OK);
  expect_tone(after, 500, false);
  expect_tone(after, 750, true);
}

}  // namespace
}  // namespace hx::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
