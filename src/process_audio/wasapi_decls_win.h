#pragma once

// What process loopback needs and mingw-w64 10 does not declare
// (audioclientactivationparams.h): the activation parameters as the
// Windows SDK lays them out.

#include <windows.h>
#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cstddef>

namespace hx::wasapi {

enum AudioClientActivationType : DWORD {
  kActivationTypeDefault = 0,
  kActivationTypeProcessLoopback = 1,
};

enum ProcessLoopbackMode : DWORD {
  kIncludeTargetProcessTree = 0,
  kExcludeTargetProcessTree = 1,
};

struct AudioClientProcessLoopbackParams {
  DWORD TargetProcessId;
  ProcessLoopbackMode ProcessLoopbackMode;
};

struct AudioClientActivationParams {
  AudioClientActivationType ActivationType;
  union {
    AudioClientProcessLoopbackParams ProcessLoopbackParams;
  };
};

static_assert(sizeof(AudioClientActivationParams) == 12);
static_assert(offsetof(AudioClientActivationParams, ProcessLoopbackParams) == 4);

inline constexpr const wchar_t* kVirtualAudioDeviceProcessLoopback = L"VAD\\Process_Loopback";

// ActivateAudioInterfaceAsync of mmdevapi.dll.
using ActivateAudioInterfaceAsyncFn = HRESULT(WINAPI*)(LPCWSTR device_interface_path, REFIID riid,
                                                       PROPVARIANT* activation_params,
                                                       IActivateAudioInterfaceCompletionHandler* completion_handler,
                                                       IActivateAudioInterfaceAsyncOperation** activation_operation);

}  // namespace hx::wasapi
