// Start with Windows through the per-user Run value and the StartupApproved
// marker that Task Manager's Startup list reads and writes.

#include <windows.h>

#include "core/paths.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "settings/autostart.h"
#include "settings/run_entry.h"

namespace hx {

namespace {

std::unexpected<std::string> failure(LSTATUS status) {
  return std::unexpected(win32_error_text(static_cast<DWORD>(status)));
}

// Opens the key if it exists and creates it otherwise. The handle carries only KEY_SET_VALUE, so
// it serves set_value but not a query. Registry calls return their error directly, which is why
// the status, not GetLastError, goes to failure().
Status create_key(std::string_view path, RegistryKey& key) {
  const std::wstring wide = widen(path);
  const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr,
                                         REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.out(),
                                         nullptr);
  if (status != ERROR_SUCCESS) return failure(status);
  return {};
}

LSTATUS open_key(std::string_view path, REGSAM access, RegistryKey& key) {
  const std::wstring wide = widen(path);
  return RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, access, key.out());
}

// The size is in bytes, and for REG_SZ it has to count the terminating null as well.
Status set_value(const RegistryKey& key, const std::wstring& name, DWORD type, const void* data,
                 std::size_t size) {
  const LSTATUS status = RegSetValueExW(key.get(), name.c_str(), 0, type,
                                        static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  if (status != ERROR_SUCCESS) return failure(status);
  return {};
}

class RegistryAutostart : public AutostartFacility {
 public:
  RegistryAutostart(const std::string& product_name, std::vector<std::string> launch_args)
      : value_name_(widen(product_name)), launch_args_(std::move(launch_args)) {}

  Status enable() override {
    // The path is settled before any registry write, so a failure here leaves both values as they
    // were.
    const std::filesystem::path executable = current_executable();
    if (executable.empty()) return std::unexpected("не удалось определить путь к программе");
    const std::wstring command = widen(run_value_text(narrow(executable.native()), launch_args_));
    {
      RegistryKey run;
      if (auto r = create_key(kRunKeyPath, run); !r) return r;
      // With wchar_t at 2 bytes on Windows, a command of 20 characters is stored as (20 + 1) * 2 =
      // 42 bytes.
      if (auto r = set_value(run, value_name_, REG_SZ, command.c_str(),
                             (command.size() + 1) * sizeof(wchar_t));
          !r) {
        return r;
      }
    }
    RegistryKey approved;
    if (auto r = create_key(kStartupApprovedKeyPath, approved); !r) return r;
    // Overwrites a marker that says "off", so an entry the user disabled in Task Manager starts
    // again. Success is reported only when both writes went through.
    return set_value(approved, value_name_, REG_BINARY, kStartupApprovedEnabled.data(),
                     kStartupApprovedEnabled.size());
  }

  // Only the Run value goes; the StartupApproved marker is the user's
  // business and is rewritten by the next enable.
  Status disable() override {
    RegistryKey run;
    if (const LSTATUS s = open_key(kRunKeyPath, KEY_SET_VALUE, run); s != ERROR_SUCCESS) {
      return failure(s);
    }
    // Deleting a value that does not exist is an error here, so callers ask is_enabled() first, as
    // reset_autostart does.
    if (const LSTATUS s = RegDeleteValueW(run.get(), value_name_.c_str()); s != ERROR_SUCCESS) {
      return failure(s);
    }
    return {};
  }

  std::expected<bool, std::string> is_enabled() override {
    RegistryKey run;
    if (const LSTATUS s = open_key(kRunKeyPath, KEY_QUERY_VALUE, run); s != ERROR_SUCCESS) {
      return failure(s);
    }
    // With no type, buffer or size passed, the call only tests whether the value exists; the
    // stored command is not compared with the current one.
    const LSTATUS s = RegQueryValueExW(run.get(), value_name_.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (s == ERROR_FILE_NOT_FOUND) return false;
    if (s != ERROR_SUCCESS) return failure(s);
    // A Run value alone is not enough: the marker can still veto the start.
    return startup_approved_allows(approved_value());
  }

 private:
  // The StartupApproved data; empty when it cannot be read, which the rule
  // treats like a missing value.
  std::vector<std::uint8_t> approved_value() const {
    RegistryKey key;
    if (open_key(kStartupApprovedKeyPath, KEY_QUERY_VALUE, key) != ERROR_SUCCESS) return {};
    // A first guess that already holds the 12-byte marker enable() writes; longer data goes
    // through the resize below.
    std::vector<std::uint8_t> data(16);
    for (;;) {
      // The size goes in as the capacity and comes back as the stored length, so it is set anew on
      // every pass. The loop repeats because the value may grow between two calls.
      DWORD size = static_cast<DWORD>(data.size());
      const LSTATUS s = RegQueryValueExW(key.get(), value_name_.c_str(), nullptr, nullptr, data.data(), &size);
      if (s == ERROR_MORE_DATA) {
        data.resize(size);
        continue;
      }
      if (s != ERROR_SUCCESS) return {};
      // startup_approved_allows judges the last 8 bytes, so the spare room must go. A 12-byte
      // value left at 16 would be judged by bytes 8 to 15 instead of 4 to 11.
      data.resize(size);
      return data;
    }
  }

  // Used under both keys; the shared name is what ties the marker to its command.
  std::wstring value_name_;
  std::vector<std::string> launch_args_;
};

}  // namespace

std::unique_ptr<AutostartFacility> make_autostart_facility(const std::string& product_name,
                                                           const std::string&,
                                                           std::vector<std::string> launch_args) {
  return std::make_unique<RegistryAutostart>(product_name, std::move(launch_args));
}

}  // namespace hx
