// A DLL in the runtime's place that lacks its entry point, as a runtime
// whose internal interface changed would.

#include <windows.h>

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_OK; }
