// The share's commands in halvex.exe with the WebView2 stand-in, on Wine,
// where the Windows.Graphics.Capture classes are not registered: the support
// test answers false and a start fails with the system's text, before any
// identifier is looked at; a stop with nothing running answers false.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "core/win_text.h"
#include "double_run.h"

namespace hx::test {
namespace {

const std::string kDocument = "aaaaaaaaaaaaaaaa";  // the stand-in's first document

std::string message(int call, const std::string& posted) {
  return "message " + make_config().window.url + " " + std::to_string(call) + ":" + kDocument + ":$TOKEN" + posted;
}

std::string answer(int call, const std::string& body) {
  return "post [\"r\",\"" + kDocument + "\"," + std::to_string(call) + "," + Json(body).dump() + "]";
}

TEST(WgcCommands, WithoutTheCaptureClassesTheShareIsUnsupportedAndRefused) {
  const std::string unsupported = "система не поддерживает Windows.Graphics.Capture (нужна Windows 10 2004+)";
  const std::vector<std::string> wanted{
      answer(1, "rfalse"),
      answer(3, "e" + unsupported),
      answer(4, "e" + unsupported),
      answer(5, "rfalse"),
  };
  const DoubleRun run = run_with_double(
      {
          message(1, "i[\"video_capture_supported\",{}]"),
          message(2, "c[1]"),
          message(3, "i[\"start_video_capture\",{\"sourceId\":\"screen:0\",\"width\":1280,\"fps\":30,"
                     "\"quality\":0.6,\"onData\":\"__CHANNEL__:1\"}]"),
          message(4, "i[\"start_video_capture\",{\"sourceId\":\"tab:1\",\"width\":0,\"fps\":0,"
                     "\"quality\":0,\"onData\":\"__CHANNEL__:1\"}]"),
          message(5, "i[\"stop_video_capture\",{}]"),
      },
      DoubleRunOptions{{},
                       [&](const std::vector<std::string>& seen) {
                         return std::all_of(wanted.begin(), wanted.end(),
                                            [&](const std::string& w) { return has_line(seen, w); });
                       },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  for (const auto& w : wanted) EXPECT_TRUE(has_line(run.seen, w)) << w << "\n" << testing::PrintToString(run.seen);
  // Why, in the screen-capture log: the session's class is not registered.
  EXPECT_NE(run.log.find("[capture-video] GraphicsCaptureSession::IsSupported недоступен: "), std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("(0x80040154)"), std::string::npos) << run.log;
  // Nothing was started, so nothing ran on the channel.
  EXPECT_EQ(std::count_if(run.seen.begin(), run.seen.end(),
                          [](const std::string& l) { return l.starts_with("post [\"d\""); }),
            0);
}

// The capture session's class registered in the prefix for the object's
// lifetime, where Wine's combase looks for a class without a manifest.
class RegisteredSessionClass {
 public:
  explicit RegisteredSessionClass(const std::wstring& dll) {
    HKEY key = nullptr;
    ok_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
          ERROR_SUCCESS;
    if (!ok_) return;
    ok_ = RegSetValueExW(key, L"DllPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()),
                         static_cast<DWORD>((dll.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~RegisteredSessionClass() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); }
  RegisteredSessionClass(const RegisteredSessionClass&) = delete;
  RegisteredSessionClass& operator=(const RegisteredSessionClass&) = delete;
  bool ok() const { return ok_; }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\WindowsRuntime\\ActivatableClassId\\Windows.Graphics.Capture.GraphicsCaptureSession";
  bool ok_ = false;
};

bool has_line_with(const std::vector<std::string>& seen, const std::string& start, const std::string& part) {
  return std::any_of(seen.begin(), seen.end(),
                     [&](const std::string& l) { return l.starts_with(start) && l.find(part) != std::string::npos; });
}

// With a registered session class the support test says true and a share
// starts; on its thread the device step stops it, since Wine's d3d11.dll
// cannot wrap the device for WinRT: the page hears why on the channel.
TEST(WgcCommands, WithTheSessionClassTheShareStartsAndEndsAtWinesDeviceStep) {
  RegisteredSessionClass registered(widen(HX_WGC_CLASSES_DLL));
  ASSERT_TRUE(registered.ok());
  const std::string device_error = "CreateDirect3D11DeviceFromDXGIDevice: ";
  const DoubleRun run = run_with_double(
      {
          message(1, "i[\"video_capture_supported\",{}]"),
          message(2, "c[1]"),
          message(3, "i[\"start_video_capture\",{\"sourceId\":\"screen:0\",\"width\":1280,\"fps\":30,"
                     "\"quality\":0.6,\"onData\":\"__CHANNEL__:1\"}]"),
      },
      DoubleRunOptions{{},
                       [&](const std::vector<std::string>& seen) {
                         return has_line_with(seen, "post [\"d\"", "0x8007007F");
                       },
                       nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, answer(1, "rtrue"))) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line(run.seen, answer(3, "rnull"))) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line_with(run.seen, "post [\"d\"", device_error)) << testing::PrintToString(run.seen);
  EXPECT_NE(run.log.find("[capture-video] запрос захвата: source=screen:0 ширина<=1280 к/с=30 качество=0.60"),
            std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("[capture-video] захват остановлен: не удалось создать устройство D3D11: " + device_error),
            std::string::npos)
      << run.log;
}

}  // namespace
}  // namespace hx::test
