#include <windows.h>

#include <vector>

#include "core/native_file.h"
#include "core/random_token.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "process_audio/wav_target_platform.h"

namespace hx {

const PathFlavor kNativePathFlavor = PathFlavor::kWindows;

namespace {

std::string last_error_text() { return win32_error_text(GetLastError()); }

// A security descriptor whose only entry gives the current user full
// access, without the folder's inherited entries: the recording is of this
// machine's sound and nobody else's business.
class OwnerOnlySecurity {
 public:
  OwnerOnlySecurity() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return;
    UniqueHandle token(raw);
    DWORD size = 0;
    (void)GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return;
    user_.resize(size);
    if (!GetTokenInformation(token.get(), TokenUser, user_.data(), size, &size)) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    if (!InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION)) return;
    if (!AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid)) return;
    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return;
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE)) return;
    // Protected: the folder's inheritable entries are not added on top.
    (void)SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    ready_ = true;
  }
  OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
  OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

  // Nothing when it could not be built: the file then gets the folder's
  // rights, as any file the user saves there.
  SECURITY_ATTRIBUTES* attributes() { return ready_ ? &attributes_ : nullptr; }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ready_ = false;
};

std::expected<std::pair<UniqueFileHandle, std::wstring>, std::string> create_private_temp(const std::string& path) {
  OwnerOnlySecurity security;
  constexpr int kTries = 4;
  DWORD error = ERROR_FILE_EXISTS;
  for (int i = 0; i < kTries && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS); ++i) {
    std::wstring temp = widen(wav_temp_path(path, kNativePathFlavor, random_token().substr(0, 16)));
    // CREATE_NEW never opens what is already there, a link included.
    UniqueFileHandle file(
        CreateFileW(temp.c_str(), GENERIC_WRITE, 0, security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.valid()) return std::pair{std::move(file), std::move(temp)};
    error = GetLastError();
  }
  return std::unexpected(win32_error_text(error));
}

}  // namespace

std::expected<TargetKind, std::string> inspect_wav_target(const std::string& path) {
  // No access rights asked for and the reparse point itself opened: only the
  // name's attributes are read, nothing behind it.
  const std::wstring wide = widen(path);
  UniqueFileHandle file(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return TargetKind::kAbsent;
    return std::unexpected(win32_error_text(error));
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return TargetKind::kSpecial;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error_text());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return TargetKind::kReparsePoint;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return TargetKind::kDirectory;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0) return TargetKind::kSpecial;
  return TargetKind::kRegular;
}

Status replace_wav_target(const std::string& path, std::string_view bytes, const std::function<Status()>& may_replace) {
  auto created = create_private_temp(path);
  if (!created) return std::unexpected(created.error());
  auto& [file, temp] = *created;
  const auto discard = [&temp](std::string text) -> Status {
    (void)DeleteFileW(temp.c_str());
    return std::unexpected(std::move(text));
  };
  if (auto written = write_all(reinterpret_cast<NativeFile>(file.get()), bytes); !written) {
    file.reset();
    return discard(written.error());
  }
  if (!FlushFileBuffers(file.get())) {
    std::string text = last_error_text();
    file.reset();
    return discard(std::move(text));
  }
  if (!CloseHandle(file.release())) return discard(last_error_text());
  if (auto allowed = may_replace(); !allowed) return discard(allowed.error());
  // The move replaces the name itself and keeps the temporary file's own
  // rights; a link that appeared there since the check is replaced, not
  // followed.
  if (!MoveFileExW(temp.c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return discard(last_error_text());
  }
  return {};
}

}  // namespace hx
