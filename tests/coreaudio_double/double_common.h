#pragma once

// What the stand-in's session objects and its process-loopback objects
// share: the switches read from the environment, the record of what the
// shell asked for, and reference counting that counts every live object.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hx_double {

inline std::atomic<long> g_live_objects{0};

std::wstring environment(const wchar_t* name);
std::vector<std::wstring> split(const std::wstring& text);

// One entry of a session list: "<pid>[:<a|i|e>][@<tone Hz>]" ("self" in
// place of the pid: the process that loaded the stand-in), or a session
// whose query fails ("!session", "!control2", "!pid").
struct SessionPlan {
  enum class Fault { kNone, kGetSession, kControl2, kProcessId };
  DWORD pid = 0;
  wchar_t state = L'a';
  Fault fault = Fault::kNone;
  std::optional<double> tone_hz;
};

// The session list in listing order: the file HX_COREAUDIO_SESSIONS_FILE
// names when set (so a test can change it while the shell runs), else
// HX_COREAUDIO_SESSIONS.
std::vector<SessionPlan> configured_sessions();

// Each session's process plays a sine of its own: the "@" frequency, or
// 500 Hz + 250 Hz per process session listed before it (pid 0, the system
// sounds, neither counts nor plays without an "@" frequency). One tone per
// pid, the first listed.
struct Tone {
  DWORD pid;
  double hz;
};
std::vector<Tone> session_tones(const std::vector<SessionPlan>& sessions);
inline constexpr double kToneAmplitude = 0.2;

// One line appended to the file HX_COREAUDIO_RECORD names, if any; whole
// lines from every process of the test, so a test can read what each asked.
void record(const std::string& line);

std::string narrow(const std::wstring& text);
std::string guid_text(REFGUID guid);
std::string hex32(std::uint32_t value);

// Reference counting over one or more interfaces of one object; every live
// object is counted so the test sees whether the shell released them all.
template <typename Main, typename... Also>
struct Object : Main {
  Object() { ++g_live_objects; }
  virtual ~Object() { --g_live_objects; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (!accepts(iid)) return E_NOINTERFACE;
    *out = static_cast<Main*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 protected:
  virtual bool accepts(REFIID iid) const {
    return IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(Main)) ||
           (IsEqualIID(iid, __uuidof(Also)) || ...);
  }

 private:
  std::atomic<long> refs_{1};
};

}  // namespace hx_double
