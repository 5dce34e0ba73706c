// The recording's target on Windows: the new file carries its own
// owner-only rights, and names Windows gives to devices never reach the
// file system.

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process_audio/wav_target.h"

namespace hx {
namespace {

class WavTargetWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tests use this one folder name, so each starts by removing what an earlier run may have
    // left.
    folder_ = std::filesystem::temp_directory_path() / "hx-wav-target-win";
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
};

// Returns the raw TOKEN_USER buffer rather than the SID, because the SID pointer inside it points
// into the same buffer. The vector has to outlive any use of that pointer, and a copy of the
// vector would still point into the first one.
std::vector<unsigned char> current_user() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  (void)GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // The call above is expected to fail; it is made only to learn the size needed, which depends on
  // the length of the SID.
  std::vector<unsigned char> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  return user;
}

TEST_F(WavTargetWinTest, ANewRecordingIsTheUsersAlone) {
  const std::string target = path("rec.wav");
  ASSERT_TRUE(write_wav_target(target, "RIFF"));
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const std::wstring wide = std::filesystem::path(target).wstring();
  // The returned list points into the descriptor, so it is valid only until LocalFree at the end
  // of the test.
  ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  // A null DACL means full access for everyone, so it must fail here and not be taken for a list
  // without entries.
  ASSERT_NE(dacl, nullptr);
  // Only the user (and the system itself, which Wine adds to every file it
  // describes) may open it: no group, no "Everyone", no "Users".
  const auto user = current_user();
  PSID user_sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID system_sid = nullptr;
  ASSERT_TRUE(AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &system_sid));
  bool user_allowed = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // Entries of other types are skipped, since the loop looks only at who is granted access.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID is stored inside the entry itself, beginning at SidStart, so the address of that
    // field is the SID.
    PSID sid = reinterpret_cast<PSID>(&allowed->SidStart);
    user_allowed = user_allowed || EqualSid(sid, user_sid);
    EXPECT_TRUE(EqualSid(sid, user_sid) || EqualSid(sid, system_sid)) << "entry " << i;
  }
  // A list with no allowing entries would pass the loop unnoticed although it shuts the user out
  // too.
  EXPECT_TRUE(user_allowed);
  FreeSid(system_sid);
  LocalFree(descriptor);
}

TEST_F(WavTargetWinTest, DeviceAndNetworkNamesAreRefusedBeforeTheFileSystem) {
  struct Case {
    std::string path;
    std::string reason;
  };
  // The last row ends in .wav but names a stream of notes.txt. The drive's own colon in the
  // temporary folder's path is permitted, so the refusal comes from the second colon.
  const std::vector<Case> cases = {
      {path("NUL.wav"), "имя «NUL.wav» занято устройством Windows"},
      {path("con.wav"), "имя «con.wav» занято устройством Windows"},
      {"\\\\.\\pipe\\rec.wav", "сетевые пути и пути устройств не поддерживаются"},
      {"\\\\?\\" + path("rec.wav"), "сетевые пути и пути устройств не поддерживаются"},
      {"\\\\127.0.0.1\\c$\\rec.wav", "сетевые пути и пути устройств не поддерживаются"},
      {path("notes.txt") + ":rec.wav", "двоеточие допустимо только после буквы диска"},
  };
  for (const Case& c : cases) {
    // The check and the write must refuse alike, so a caller that skips the check gets the same
    // message.
    for (const auto& result : {check_wav_target(c.path), write_wav_target(c.path, "RIFF")}) {
      ASSERT_FALSE(result) << c.path;
      EXPECT_EQ(result.error(), "не удалось записать WAV «" + c.path + "»: " + c.reason);
    }
  }
  // An empty folder shows that nothing was created, not even notes.txt, which opening a stream on
  // it for writing would have brought into being.
  EXPECT_TRUE(std::filesystem::is_empty(folder_));
}

}  // namespace
}  // namespace hx
