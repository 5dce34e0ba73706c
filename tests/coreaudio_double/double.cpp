// The Core Audio stand-in: the device enumerator, its default render
// endpoint and that endpoint's session manager, over sessions the test
// names by process id, so the shell's enumeration runs against real
// processes of the Wine prefix. Wine's own session manager answers E_NOTIMPL
// for the enumeration.
//
// What it holds comes from the environment of the calling process, read
// afresh at every call, so one test process can walk through many cases:
//   HX_COREAUDIO_SESSIONS  sessions in listing order, separated by ",":
//                          "<pid>" or "<pid>:<a|i|e>" (active, inactive,
//                          expired; "self" for the pid of the process that
//                          loaded the stand-in, the shell), either with
//                          "@<Hz>" for the tone its process plays
//                          (loopback.cpp), or a session whose query fails:
//                          "!session" (GetSession), "!control2"
//                          (QueryInterface), "!pid" (GetProcessId)
//   HX_COREAUDIO_SESSIONS_FILE  a file holding that list instead, read at
//                          every enumeration: a test changes the sessions
//                          of a shell that is already running
//   HX_COREAUDIO_FAIL      "<step>=<hex HRESULT>" or "<step>=null" (success
//                          without an object), separated by ","; steps:
//                          create, endpoint, activate, enumerate, count

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "double_common.h"

namespace {

using hx_double::environment;
using hx_double::g_live_objects;
using hx_double::Object;
using hx_double::SessionPlan;
using hx_double::split;
using SessionFault = SessionPlan::Fault;

// The configured answer of one step: nothing for a plain success.
struct Failure {
  HRESULT hr = S_OK;
  bool null_object = false;
};

std::optional<Failure> failure_of(const wchar_t* step) {
  const std::wstring prefix = std::wstring(step) + L"=";
  for (const std::wstring& entry : split(environment(L"HX_COREAUDIO_FAIL"))) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    const std::wstring value = entry.substr(prefix.size());
    if (value == L"null") return Failure{S_OK, true};
    return Failure{static_cast<HRESULT>(std::wcstoul(value.c_str(), nullptr, 16)), false};
  }
  return std::nullopt;
}

HRESULT co_task_string(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) return E_POINTER;
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) return E_OUTOFMEMORY;
  std::wmemcpy(*out, text.c_str(), text.size() + 1);
  return S_OK;
}

// Hands `object` out as the call's result, or the configured failure.
template <typename T>
HRESULT answer(const wchar_t* step, T* object, T** out) {
  if (out == nullptr) {
    object->Release();
    return E_POINTER;
  }
  *out = nullptr;
  if (auto failure = failure_of(step)) {
    object->Release();
    return failure->null_object ? S_OK : failure->hr;
  }
  *out = object;
  return S_OK;
}

struct SessionControl final : Object<IAudioSessionControl2, IAudioSessionControl> {
  explicit SessionControl(SessionPlan plan) : plan_(plan) {}

  bool accepts(REFIID iid) const override {
    if (plan_.fault == SessionFault::kControl2 && IsEqualIID(iid, __uuidof(IAudioSessionControl2))) return false;
    return Object::accepts(iid);
  }

  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* state) override {
    if (state == nullptr) return E_POINTER;
    *state = plan_.state == L'i'   ? AudioSessionStateInactive
             : plan_.state == L'e' ? AudioSessionStateExpired
                                   : AudioSessionStateActive;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* name) override {
    // What Windows answers for the system sounds; applications rarely set one.
    return co_task_string(plan_.pid == 0 ? L"@%SystemRoot%\\System32\\AudioSrv.Dll,-202" : L"", name);
  }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* path) override { return co_task_string(L"", path); }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* param) override {
    if (param == nullptr) return E_POINTER;
    *param = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterAudioSessionNotification(IAudioSessionEvents*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* id) override {
    return co_task_string(L"hx-double-session|" + std::to_wstring(plan_.pid), id);
  }
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* id) override {
    return co_task_string(L"hx-double-session|" + std::to_wstring(plan_.pid) + L"|instance", id);
  }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* pid) override {
    if (pid == nullptr) return E_POINTER;
    if (plan_.fault == SessionFault::kProcessId) return E_FAIL;
    *pid = plan_.pid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override { return plan_.pid == 0 ? S_OK : S_FALSE; }
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL) override { return S_OK; }

 private:
  SessionPlan plan_;
};

struct SessionEnumerator final : Object<IAudioSessionEnumerator> {
  // The listing is fixed when the enumerator is made, as the system's is.
  SessionEnumerator() : sessions_(hx_double::configured_sessions()) {}

  HRESULT STDMETHODCALLTYPE GetCount(int* count) override {
    if (count == nullptr) return E_POINTER;
    if (auto failure = failure_of(L"count"); failure && !failure->null_object) return failure->hr;
    *count = static_cast<int>(sessions_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSession(int index, IAudioSessionControl** session) override {
    if (session == nullptr) return E_POINTER;
    *session = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= sessions_.size()) return E_INVALIDARG;
    const SessionPlan& plan = sessions_[static_cast<std::size_t>(index)];
    if (plan.fault == SessionFault::kGetSession) return E_FAIL;
    *session = new SessionControl(plan);
    return S_OK;
  }

 private:
  std::vector<SessionPlan> sessions_;
};

struct SessionManager final : Object<IAudioSessionManager2, IAudioSessionManager> {
  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD, IAudioSessionControl**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD, ISimpleAudioVolume**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** sessions) override {
    return answer<IAudioSessionEnumerator>(L"enumerate", new SessionEnumerator(), sessions);
  }
  HRESULT STDMETHODCALLTYPE RegisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterSessionNotification(IAudioSessionNotification*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR, IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override { return E_NOTIMPL; }
};

struct Endpoint final : Object<IMMDevice> {
  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD, PROPVARIANT* params, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (params != nullptr) return E_INVALIDARG;  // the session manager takes none
    if (!IsEqualIID(iid, __uuidof(IAudioSessionManager2)) && !IsEqualIID(iid, __uuidof(IAudioSessionManager))) {
      return E_NOINTERFACE;
    }
    return answer<IAudioSessionManager2>(L"activate", new SessionManager(), reinterpret_cast<IAudioSessionManager2**>(out));
  }
  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD, IPropertyStore**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) override {
    return co_task_string(L"{0.0.0.00000000}.{6c3b5f0e-2a3d-4f1e-9d7c-5b1a0e8f4c21}", id);
  }
  HRESULT STDMETHODCALLTYPE GetState(DWORD* state) override {
    if (state == nullptr) return E_POINTER;
    *state = DEVICE_STATE_ACTIVE;
    return S_OK;
  }
};

struct DeviceEnumerator final : Object<IMMDeviceEnumerator> {
  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow, DWORD, IMMDeviceCollection**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) override {
    if (device == nullptr) return E_POINTER;
    *device = nullptr;
    // One render endpoint and no capture device, as on a machine with
    // speakers only.
    if (flow != eRender || role != eConsole) return E_NOTFOUND;
    return answer<IMMDevice>(L"endpoint", new Endpoint(), device);
  }
  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR, IMMDevice**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient*) override {
    return E_NOTIMPL;
  }
};

struct Factory final : IClassFactory {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IClassFactory))) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory for the life of the DLL.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if (auto failure = failure_of(L"create")) return failure->null_object ? E_UNEXPECTED : failure->hr;
    auto* enumerator = new DeviceEnumerator();
    const HRESULT hr = enumerator->QueryInterface(iid, out);
    enumerator->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, __uuidof(MMDeviceEnumerator))) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() {
  return g_live_objects.load() == 0 ? S_OK : S_FALSE;
}

// The stand-in's objects still alive: 0 once the shell has released all it
// was handed.
extern "C" __declspec(dllexport) long hx_coreaudio_live_objects() { return g_live_objects.load(); }
