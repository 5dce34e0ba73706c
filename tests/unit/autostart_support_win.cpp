/*
 * Plays Task Manager's part by writing the StartupApproved value directly, and clears the registry
 * values of a run. Both steps find their values by the configured product name, so it must not
 * change between setup and cleanup.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "autostart_support.h"
#include "core/win_text.h"
#include "settings/run_entry.h"

namespace hx::test {

void switch_off_like_the_user(const Config& config) {
  // Task Manager keeps 0x03 and the time of the switch-off.
  const BYTE off[12] = {0x03, 0, 0, 0, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0x01};
  const std::wstring key = widen(kStartupApprovedKeyPath);
  const std::wstring name = widen(config.product_name);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), REG_BINARY, off, sizeof off),
            ERROR_SUCCESS);
}

void remove_autostart_traces(const Config& config) {
  const std::wstring name = widen(config.product_name);
  for (const auto path : {kRunKeyPath, kStartupApprovedKeyPath}) {
    const std::wstring key = widen(path);
    // The result is ignored because a run may never have written one of the two values.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str());
  }
}

std::string missing_entry_text() { return win32_error_text(ERROR_FILE_NOT_FOUND); }

}  // namespace hx::test
