// The stand-in's process loopback: ActivateAudioInterfaceAsync on
// "VAD\Process_Loopback" as the platform documents it (the 12-byte
// AUDIOCLIENT_ACTIVATION_PARAMS in a VT_BLOB, completion on a thread of its
// own through the caller's handler), an audio client whose capture packets
// carry the tones of the sessions' processes that the activation takes in:
// the target's process tree with INCLUDE, everything outside it with
// EXCLUDE, trees as Toolhelp reports them at the moment of the packet.
// Wine 8 answers 0x80070002 for this device.
//
// Switches, read from HX_COREAUDIO_LOOPBACK at every activation, separated
// by ","; each may end in "@<pid>" to apply to activations for that target
// only:
//   call=<hex>    ActivateAudioInterfaceAsync itself fails with it
//   result=<hex>  the activation completes with that result, no interface
//   empty         the activation completes with S_OK and no interface
//   stall         the activation never completes
//   init=<hex>    every Initialize of the client fails with it
//   end=<ms>      <ms> after Start the session is gone: the capture calls
//                 fail with AUDCLNT_E_RESOURCES_INVALIDATED
//   silent        every packet is flagged AUDCLNT_BUFFERFLAGS_SILENT (its
//                 bytes are loud noise, which a reader must not pass on)
//   times         every packet is recorded with its first frame and the
//                 performance counter when it was handed out (benchmarks)
// What the shell asked for goes to the record (HX_COREAUDIO_RECORD), one
// line per call: "activate ...", "completed ...", "initialize ...",
// "event ...", "service ...", "start ...", "stop ...", "released ...".

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "double_common.h"

namespace {

using hx_double::environment;
using hx_double::hex32;
using hx_double::Object;
using hx_double::record;

constexpr wchar_t kProcessLoopbackPath[] = L"VAD\\Process_Loopback";
// The platform's answer to a result asked for too early (winerror.h of the
// Windows SDK; mingw-w64 10 lacks it).
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);

struct Switches {
  std::optional<HRESULT> call;
  std::optional<HRESULT> result;
  bool empty = false;
  bool stall = false;
  std::optional<HRESULT> init;
  std::optional<DWORD> end_ms;
  bool silent = false;
  bool times = false;
};

HRESULT hex_hresult(const std::wstring& text) {
  return static_cast<HRESULT>(std::wcstoul(text.c_str(), nullptr, 16));
}

Switches switches_for(DWORD target) {
  Switches s;
  for (std::wstring entry : hx_double::split(environment(L"HX_COREAUDIO_LOOPBACK"))) {
    if (const std::size_t at = entry.find(L'@'); at != std::wstring::npos) {
      if (std::wcstoul(entry.c_str() + at + 1, nullptr, 10) != target) continue;
      entry.resize(at);
    }
    const std::size_t eq = entry.find(L'=');
    const std::wstring name = entry.substr(0, eq);
    const std::wstring value = eq == std::wstring::npos ? std::wstring() : entry.substr(eq + 1);
    if (name == L"call") s.call = hex_hresult(value);
    if (name == L"result") s.result = hex_hresult(value);
    if (name == L"empty") s.empty = true;
    if (name == L"stall") s.stall = true;
    if (name == L"init") s.init = hex_hresult(value);
    if (name == L"end") s.end_ms = static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10));
    if (name == L"silent") s.silent = true;
    if (name == L"times") s.times = true;
  }
  return s;
}

struct ProcessLink {
  DWORD pid;
  DWORD parent;
};

std::vector<ProcessLink> snapshot_links() {
  std::vector<ProcessLink> links;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return links;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
    links.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  CloseHandle(snapshot);
  return links;
}

// One snapshot serves every client for 100 ms: a snapshot costs Wine a
// server round trip, and a mix holds several clients.
std::vector<ProcessLink> process_links() {
  static std::mutex mutex;
  static std::vector<ProcessLink> links;
  static ULONGLONG taken = 0;
  const std::lock_guard lock(mutex);
  const ULONGLONG now = GetTickCount64();
  if (taken == 0 || now - taken >= 100) {
    links = snapshot_links();
    taken = now;
  }
  return links;
}

// The root and every process below it, by parent pid.
std::vector<DWORD> tree_of(DWORD root, const std::vector<ProcessLink>& links) {
  std::vector<DWORD> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const ProcessLink& link : links) {
      if (link.parent == tree[i] && link.pid != 0 && std::find(tree.begin(), tree.end(), link.pid) == tree.end()) {
        tree.push_back(link.pid);
      }
    }
  }
  return tree;
}

bool has(const std::vector<DWORD>& pids, DWORD pid) { return std::find(pids.begin(), pids.end(), pid) != pids.end(); }

// What one activation was asked for.
struct Target {
  DWORD pid = 0;
  DWORD mode = 0;  // 0 INCLUDE_TARGET_PROCESS_TREE, 1 EXCLUDE_TARGET_PROCESS_TREE
};

std::string label(const Target& target) {
  return "target=" + std::to_string(target.pid) + " mode=" + std::to_string(target.mode);
}

std::string format_text(const WAVEFORMATEX& f) {
  return std::to_string(f.wFormatTag) + "/" + std::to_string(f.nChannels) + "/" + std::to_string(f.nSamplesPerSec) +
         "/" + std::to_string(f.nAvgBytesPerSec) + "/" + std::to_string(f.nBlockAlign) + "/" +
         std::to_string(f.wBitsPerSample) + "/" + std::to_string(f.cbSize);
}

constexpr DWORD kAcceptedFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK |
                                 AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM | AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;

// The client's stream: what Initialize fixed, the clock that makes packets
// due, and the thread that signals the caller's event when one is.
class LoopbackClient final : public Object<IAudioClient> {
 public:
  LoopbackClient(Target target, Switches switches) : target_(target), switches_(switches) {}
  ~LoopbackClient() override {
    stop_clock();
    if (event_ != nullptr) CloseHandle(event_);
    record("released " + label(target_));
  }

  HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE share, DWORD flags, REFERENCE_TIME duration,
                                       REFERENCE_TIME period, const WAVEFORMATEX* format, LPCGUID session) override {
    record("initialize " + label(target_) + " share=" + std::to_string(share) + " flags=0x" + hex32(flags) +
           " duration=" + std::to_string(duration) + " period=" + std::to_string(period) +
           " format=" + (format != nullptr ? format_text(*format) : std::string("null")) +
           " session=" + (session != nullptr ? hx_double::guid_text(*session) : std::string("null")));
    const std::lock_guard lock(mutex_);
    if (initialized_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (switches_.init) return *switches_.init;
    if (format == nullptr) return E_POINTER;
    if (share != AUDCLNT_SHAREMODE_SHARED) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    if ((flags & ~kAcceptedFlags) != 0 || (flags & AUDCLNT_STREAMFLAGS_LOOPBACK) == 0 ||
        (flags & AUDCLNT_STREAMFLAGS_EVENTCALLBACK) == 0) {
      return E_INVALIDARG;
    }
    const bool is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32;
    const bool is_pcm16 = format->wFormatTag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16;
    if ((!is_float && !is_pcm16) || format->nChannels == 0 || format->nSamplesPerSec == 0 ||
        format->nBlockAlign != format->nChannels * format->wBitsPerSample / 8) {
      return AUDCLNT_E_UNSUPPORTED_FORMAT;
    }
    // The engine runs 48 kHz stereo float; anything else needs the
    // conversion asked for.
    const bool engine = is_float && format->nChannels == 2 && format->nSamplesPerSec == 48000;
    if (!engine && (flags & AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM) == 0) return AUDCLNT_E_UNSUPPORTED_FORMAT;
    format_ = *format;
    format_.cbSize = 0;
    buffer_frames_ = static_cast<UINT32>(std::max<REFERENCE_TIME>(duration, 100000) * format_.nSamplesPerSec / 10000000);
    packet_frames_ = std::max<UINT32>(1, format_.nSamplesPerSec / 100);
    initialized_ = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    const std::lock_guard lock(mutex_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    *frames = buffer_frames_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* latency) override {
    if (latency == nullptr) return E_POINTER;
    *latency = 100000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* frames) override {
    if (frames == nullptr) return E_POINTER;
    const std::lock_guard lock(mutex_);
    *frames = available_locked();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE, const WAVEFORMATEX*, WAVEFORMATEX**) override {
    return E_NOTIMPL;
  }
  // The process-loopback client has no mix format of its own.
  HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** format) override {
    record("mixformat " + label(target_));
    if (format != nullptr) *format = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* shared, REFERENCE_TIME* exclusive) override {
    if (shared != nullptr) *shared = 100000;
    if (exclusive != nullptr) *exclusive = 30000;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Start() override {
    record("start " + label(target_));
    const std::lock_guard lock(mutex_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (event_ == nullptr) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    if (clock_ != nullptr) return AUDCLNT_E_NOT_STOPPED;
    QueryPerformanceCounter(&started_);
    QueryPerformanceFrequency(&ticks_per_second_);
    clock_stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    clock_ = CreateThread(nullptr, 0, &LoopbackClient::clock_main, this, 0, nullptr);
    if (clock_ == nullptr) {
      CloseHandle(clock_stop_);
      clock_stop_ = nullptr;
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    record("stop " + label(target_));
    {
      const std::lock_guard lock(mutex_);
      if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
      if (clock_ == nullptr) return S_FALSE;
      stopped_frames_ = elapsed_frames_locked();
    }
    stop_clock();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reset() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE event) override {
    record("event " + label(target_) + " handle=" + (event != nullptr ? "set" : "null"));
    const std::lock_guard lock(mutex_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
    if (event == nullptr) return E_INVALIDARG;
    HANDLE own = nullptr;
    // Our own handle, so a caller that closes its event first is safe.
    if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    if (event_ != nullptr) CloseHandle(event_);
    event_ = own;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetService(REFIID iid, void** out) override;

  // The capture client's calls.
  HRESULT next_packet_size(UINT32* frames) {
    if (frames == nullptr) return E_POINTER;
    const std::lock_guard lock(mutex_);
    if (gone_locked()) return AUDCLNT_E_RESOURCES_INVALIDATED;
    *frames = available_locked() >= packet_frames_ ? packet_frames_ : 0;
    return S_OK;
  }
  HRESULT get_buffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position, UINT64* qpc) {
    if (data == nullptr || frames == nullptr || flags == nullptr) return E_POINTER;
    const std::lock_guard lock(mutex_);
    *data = nullptr;
    *frames = 0;
    *flags = 0;
    if (gone_locked()) return AUDCLNT_E_RESOURCES_INVALIDATED;
    if (held_ != 0) return AUDCLNT_E_OUT_OF_ORDER;
    std::uint64_t due = elapsed_frames_locked();
    if (due - delivered_ > buffer_frames_) {
      // The caller fell behind by more than the buffer: what it missed is lost.
      delivered_ = due - buffer_frames_;
      *flags |= AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY;
    }
    if (due - delivered_ < packet_frames_) return AUDCLNT_S_BUFFER_EMPTY;
    fill_packet_locked();
    held_ = packet_frames_;
    *data = packet_.data();
    *frames = packet_frames_;
    if (switches_.silent) *flags |= AUDCLNT_BUFFERFLAGS_SILENT;
    if (position != nullptr) *position = delivered_;
    if (qpc != nullptr) *qpc = 0;
    if (switches_.times) {
      LARGE_INTEGER now;
      QueryPerformanceCounter(&now);
      record("packet " + label(target_) + " first=" + std::to_string(delivered_) +
             " frames=" + std::to_string(packet_frames_) + " qpc=" + std::to_string(now.QuadPart));
    }
    return S_OK;
  }
  HRESULT release_buffer(UINT32 frames) {
    const std::lock_guard lock(mutex_);
    if (held_ == 0) return AUDCLNT_E_OUT_OF_ORDER;
    if (frames != 0 && frames != held_) return AUDCLNT_E_INVALID_SIZE;
    delivered_ += frames;
    held_ = 0;
    return S_OK;
  }

 private:
  static DWORD WINAPI clock_main(void* self_pointer) {
    auto* self = static_cast<LoopbackClient*>(self_pointer);
    // A packet is due every 10 ms of stream time; the event says so.
    while (WaitForSingleObject(self->clock_stop_, 10) == WAIT_TIMEOUT) {
      bool due = false;
      HANDLE event = nullptr;
      {
        const std::lock_guard lock(self->mutex_);
        due = self->available_locked() >= self->packet_frames_ || self->gone_locked();
        event = self->event_;
      }
      if (due && event != nullptr) SetEvent(event);
    }
    return 0;
  }

  void stop_clock() {
    HANDLE thread = nullptr;
    HANDLE stop = nullptr;
    {
      const std::lock_guard lock(mutex_);
      thread = clock_;
      stop = clock_stop_;
      clock_ = nullptr;
      clock_stop_ = nullptr;
    }
    if (thread == nullptr) return;
    // A client released without Stop, as on a failed capture, ends its
    // clock here.
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(stop);
  }

  std::uint64_t elapsed_frames_locked() const {
    if (clock_ == nullptr) return stopped_frames_;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const double seconds = static_cast<double>(now.QuadPart - started_.QuadPart) /
                           static_cast<double>(ticks_per_second_.QuadPart);
    return stopped_frames_ + static_cast<std::uint64_t>(seconds * format_.nSamplesPerSec);
  }
  UINT32 available_locked() const {
    const std::uint64_t due = elapsed_frames_locked();
    return static_cast<UINT32>(std::min<std::uint64_t>(due - std::min(due, delivered_), buffer_frames_));
  }
  bool gone_locked() const {
    if (!switches_.end_ms || clock_ == nullptr) return false;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (now.QuadPart - started_.QuadPart) * 1000 / ticks_per_second_.QuadPart >= *switches_.end_ms;
  }

  // The sessions this activation takes in, looked at again every 100 ms
  // of stream time, so a player that ends falls silent and one that starts
  // is heard.
  void refresh_sources_locked() {
    if (sources_known_ && delivered_ - sources_at_ < format_.nSamplesPerSec / 10) return;
    sources_known_ = true;
    sources_at_ = delivered_;
    const std::vector<ProcessLink> links = process_links();
    std::vector<DWORD> alive;
    for (const ProcessLink& link : links) alive.push_back(link.pid);
    const std::vector<DWORD> tree = tree_of(target_.pid, links);
    sources_.clear();
    for (const hx_double::Tone& tone : hx_double::session_tones(hx_double::configured_sessions())) {
      if (tone.pid != 0 && !has(alive, tone.pid)) continue;
      const bool inside = has(tree, tone.pid);
      if (inside == (target_.mode == 0)) sources_.push_back(tone);
    }
  }

  void fill_packet_locked() {
    refresh_sources_locked();
    const UINT32 channels = format_.nChannels;
    packet_.assign(static_cast<std::size_t>(packet_frames_) * format_.nBlockAlign, 0);
    for (UINT32 i = 0; i < packet_frames_; ++i) {
      const std::uint64_t n = delivered_ + i;
      double value = 0;
      if (switches_.silent) {
        // What a reader that ignores the flag would pass on.
        value = static_cast<double>(n * 2654435761u % 1000) / 1000.0 - 0.5;
      } else {
        for (const hx_double::Tone& tone : sources_) {
          const double cycles = std::fmod(tone.hz * static_cast<double>(n), format_.nSamplesPerSec);
          value += hx_double::kToneAmplitude * std::sin(2 * std::numbers::pi * cycles / format_.nSamplesPerSec);
        }
      }
      for (UINT32 c = 0; c < channels; ++c) {
        BYTE* at = packet_.data() + (static_cast<std::size_t>(i) * channels + c) * format_.wBitsPerSample / 8;
        if (format_.wBitsPerSample == 32) {
          const float f = static_cast<float>(value);
          std::memcpy(at, &f, 4);
        } else {
          const auto s = static_cast<std::int16_t>(std::lround(std::clamp(value, -1.0, 1.0) * 32767));
          std::memcpy(at, &s, 2);
        }
      }
    }
  }

  const Target target_;
  const Switches switches_;
  std::mutex mutex_;
  bool initialized_ = false;
  WAVEFORMATEX format_{};
  UINT32 buffer_frames_ = 0;
  UINT32 packet_frames_ = 0;
  HANDLE event_ = nullptr;
  HANDLE clock_ = nullptr;
  HANDLE clock_stop_ = nullptr;
  LARGE_INTEGER started_{};
  LARGE_INTEGER ticks_per_second_{};
  std::uint64_t stopped_frames_ = 0;
  std::uint64_t delivered_ = 0;
  UINT32 held_ = 0;
  std::vector<BYTE> packet_;
  bool sources_known_ = false;
  std::uint64_t sources_at_ = 0;
  std::vector<hx_double::Tone> sources_;
};

class CaptureClient final : public Object<IAudioCaptureClient> {
 public:
  explicit CaptureClient(LoopbackClient* client) : client_(client) { client_->AddRef(); }
  ~CaptureClient() override { client_->Release(); }

  HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** data, UINT32* frames, DWORD* flags, UINT64* position,
                                      UINT64* qpc) override {
    return client_->get_buffer(data, frames, flags, position, qpc);
  }
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 frames) override { return client_->release_buffer(frames); }
  HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* frames) override { return client_->next_packet_size(frames); }

 private:
  LoopbackClient* client_;
};

HRESULT STDMETHODCALLTYPE LoopbackClient::GetService(REFIID iid, void** out) {
  const bool capture = IsEqualIID(iid, __uuidof(IAudioCaptureClient));
  record("service " + label(target_) + " iid=" + (capture ? std::string("IAudioCaptureClient") : hx_double::guid_text(iid)));
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (!initialized_) return AUDCLNT_E_NOT_INITIALIZED;
  }
  if (!capture) return E_NOINTERFACE;
  *out = static_cast<IAudioCaptureClient*>(new CaptureClient(this));
  return S_OK;
}

class Operation final : public Object<IActivateAudioInterfaceAsyncOperation> {
 public:
  HRESULT STDMETHODCALLTYPE GetActivateResult(HRESULT* result, IUnknown** activated) override {
    if (result == nullptr || activated == nullptr) return E_POINTER;
    *activated = nullptr;
    const std::lock_guard lock(mutex_);
    if (!completed_) return kIllegalMethodCall;
    *result = result_;
    if (interface_ != nullptr) {
      interface_->AddRef();
      *activated = interface_;
    }
    return S_OK;
  }

  void complete(HRESULT result, IUnknown* activated) {
    const std::lock_guard lock(mutex_);
    completed_ = true;
    result_ = result;
    interface_ = activated;
  }
  ~Operation() override {
    if (interface_ != nullptr) interface_->Release();
  }

 private:
  std::mutex mutex_;
  bool completed_ = false;
  HRESULT result_ = E_PENDING;
  IUnknown* interface_ = nullptr;
};

struct Completion {
  Operation* operation;
  IActivateAudioInterfaceCompletionHandler* handler;
  HRESULT result;
  IUnknown* activated;  // owned until handed to the operation
};

// The system's own thread calls the handler, in the multithreaded
// apartment, never the caller's.
DWORD WINAPI complete_main(void* data) {
  auto* completion = static_cast<Completion*>(data);
  const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  completion->operation->complete(completion->result, completion->activated);
  record("completed thread=" + std::to_string(GetCurrentThreadId()) + " result=0x" +
         hex32(static_cast<std::uint32_t>(completion->result)) +
         " interface=" + (completion->activated != nullptr ? "yes" : "no"));
  const HRESULT handled = completion->handler->ActivateCompleted(completion->operation);
  record("handler returned=0x" + hex32(static_cast<std::uint32_t>(handled)));
  completion->handler->Release();
  completion->operation->Release();
  delete completion;
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

std::string blob_text(const PROPVARIANT* params) {
  if (params == nullptr || params->vt != VT_BLOB || params->blob.pBlobData == nullptr) return "none";
  std::string text;
  for (ULONG i = 0; i < params->blob.cbSize && i < 64; ++i) {
    char byte[4];
    std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : "-%02X", params->blob.pBlobData[i]);
    text += byte;
  }
  return text;
}

std::uint32_t read32(const BYTE* at) {
  std::uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI ActivateAudioInterfaceAsync(
    LPCWSTR path, REFIID iid, PROPVARIANT* params, IActivateAudioInterfaceCompletionHandler* handler,
    IActivateAudioInterfaceAsyncOperation** operation) {
  bool agile = false;
  if (handler != nullptr) {
    IUnknown* answer = nullptr;
    agile = SUCCEEDED(handler->QueryInterface(IID_IAgileObject, reinterpret_cast<void**>(&answer))) && answer != nullptr;
    if (answer != nullptr) answer->Release();
  }
  const bool blob = params != nullptr && params->vt == VT_BLOB && params->blob.cbSize == 12 &&
                    params->blob.pBlobData != nullptr;
  Target target;
  DWORD type = 0;
  if (blob) {
    type = read32(params->blob.pBlobData);
    target.pid = read32(params->blob.pBlobData + 4);
    target.mode = read32(params->blob.pBlobData + 8);
  }
  const Switches switches = switches_for(target.pid);
  record("activate caller_thread=" + std::to_string(GetCurrentThreadId()) +
         " path=" + hx_double::narrow(path != nullptr ? path : L"(null)") +
         " iid=" + (IsEqualIID(iid, __uuidof(IAudioClient)) ? std::string("IAudioClient") : hx_double::guid_text(iid)) +
         " vt=" + (params != nullptr ? std::to_string(params->vt) : std::string("null")) +
         " size=" + (params != nullptr && params->vt == VT_BLOB ? std::to_string(params->blob.cbSize) : std::string("0")) +
         " blob=" + blob_text(params) + " " + label(target) + " agile=" + (agile ? "1" : "0") +
         (switches.stall ? " stalled" : ""));
  if (operation == nullptr || handler == nullptr) return E_POINTER;
  *operation = nullptr;
  if (switches.call) return *switches.call;

  // What the activation ends with, as the platform answers it.
  HRESULT result = S_OK;
  if (path == nullptr || std::wcscmp(path, kProcessLoopbackPath) != 0) {
    result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  } else if (!IsEqualIID(iid, __uuidof(IAudioClient))) {
    result = E_NOINTERFACE;
  } else if (!blob || type != 1 || target.mode > 1) {
    result = E_INVALIDARG;
  } else if (switches.result) {
    result = *switches.result;
  }
  IUnknown* activated = nullptr;
  if (SUCCEEDED(result) && !switches.empty) activated = new LoopbackClient(target, switches);

  auto* op = new Operation();
  op->AddRef();  // the caller's
  *operation = op;
  if (switches.stall) {
    // Never completed: the handler and the operation stay referenced, as
    // the audio service would hold them, for the life of the process.
    handler->AddRef();
    if (activated != nullptr) activated->Release();
    return S_OK;
  }
  handler->AddRef();
  auto* completion = new Completion{op, handler, result, activated};
  HANDLE thread = CreateThread(nullptr, 0, complete_main, completion, 0, nullptr);
  if (thread == nullptr) {
    complete_main(completion);
  } else {
    CloseHandle(thread);
  }
  return S_OK;
}
