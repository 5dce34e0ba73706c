/*
 * Checks the Windows autostart facility against the real registry of the current user. Two values
 * under the product name work together: the Run value makes the entry exist, and the
 * startup-approved marker can switch it off. Tests read back what enable wrote or plant marker
 * bytes themselves, then query through a newly built facility, so state passes only through the
 * registry. The sandbox supplies a random product name, which keeps these values apart from those
 * of an installed application.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "autostart_support.h"
#include "core/paths.h"
#include "core/win_text.h"
#include "settings/autostart.h"
#include "settings/run_entry.h"

namespace hx::test {
namespace {

struct RegValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

// Gives nullopt for a missing value and for any other failure alike. The flags accept every type
// and leave environment references unexpanded, so callers see the type and data as stored.
std::optional<RegValue> read_value(std::string_view key_path, const std::string& name) {
  const std::wstring key = widen(key_path);
  const std::wstring wname = widen(name);
  DWORD size = 0;
  DWORD type = 0;
  // The null buffer makes this call report only the type and the size in bytes, which sizes the
  // buffer for the second call.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), wname.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegValue v{type, std::vector<BYTE>(size)};
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), wname.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type,
                   v.data.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The first call may report more room than the data needs; the second sets the size to the bytes
  // really copied.
  v.data.resize(size);
  return v;
}

// Returns void because the fatal assertion needs it; a failed write ends this helper but not the
// calling test.
void write_approved(const std::string& name, std::vector<BYTE> bytes) {
  const std::wstring key = widen(kStartupApprovedKeyPath);
  const std::wstring wname = widen(name);
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), wname.c_str(), REG_BINARY, bytes.data(),
                            static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// The data is counted in bytes and normally includes the terminating null, so the length is
// divided by the character size and trailing nulls are dropped. Otherwise a comparison with a
// plain string would fail.
std::wstring as_wide(const RegValue& v) {
  std::wstring s(reinterpret_cast<const wchar_t*>(v.data.data()), v.data.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

class RegistryAutostartTest : public ::testing::Test {
 protected:
  std::unique_ptr<AutostartFacility> facility(std::vector<std::string> args = {}) {
    return make_autostart_facility(name(), sandbox.config().identifier, std::move(args));
  }
  const std::string& name() const { return sandbox.config().product_name; }

  AutostartSandbox sandbox;
};

TEST_F(RegistryAutostartTest, EnableWritesTheRunValueThenTheMarker) {
  ASSERT_TRUE(facility()->enable().has_value());
  auto run = read_value(kRunKeyPath, name());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(run->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(as_wide(*run), L"\"" + current_executable().native() + L"\" ");
  auto approved = read_value(kStartupApprovedKeyPath, name());
  ASSERT_TRUE(approved.has_value());
  EXPECT_EQ(approved->type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(approved->data, std::vector<BYTE>(kStartupApprovedEnabled.begin(), kStartupApprovedEnabled.end()));
  EXPECT_EQ(facility()->is_enabled(), true);
}

TEST_F(RegistryAutostartTest, LaunchArgumentsFollowTheQuotedPath) {
  ASSERT_TRUE(facility({"--a", "b"})->enable().has_value());
  auto run = read_value(kRunKeyPath, name());
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(as_wide(*run), L"\"" + current_executable().native() + L"\" --a b");
}

TEST_F(RegistryAutostartTest, NonZeroTailMeansSwitchedOffAndEnableRewritesTheMarker) {
  ASSERT_TRUE(facility()->enable().has_value());
  // Twelve bytes, of which the last eight are 1 to 8, so the tail is not zero and the entry reads
  // as switched off.
  write_approved(name(), {0x03, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(facility()->is_enabled(), false);
  ASSERT_TRUE(facility()->enable().has_value());
  auto approved = read_value(kStartupApprovedKeyPath, name());
  ASSERT_TRUE(approved.has_value());
  EXPECT_EQ(approved->data, std::vector<BYTE>(kStartupApprovedEnabled.begin(), kStartupApprovedEnabled.end()));
  EXPECT_EQ(facility()->is_enabled(), true);
}

TEST_F(RegistryAutostartTest, ShortOrMissingMarkerStillCountsAsEnabled) {
  ASSERT_TRUE(facility()->enable().has_value());
  // Three bytes cannot hold an eight-byte tail, so the non-zero bytes at the end do not switch
  // anything off.
  write_approved(name(), {0x03, 1, 1});
  EXPECT_EQ(facility()->is_enabled(), true);
  const std::wstring key = widen(kStartupApprovedKeyPath);
  const std::wstring wname = widen(name());
  ASSERT_EQ(RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), wname.c_str()), ERROR_SUCCESS);
  EXPECT_EQ(facility()->is_enabled(), true);
}

TEST_F(RegistryAutostartTest, DisableDeletesOnlyTheRunValue) {
  ASSERT_TRUE(facility()->enable().has_value());
  ASSERT_TRUE(facility()->disable().has_value());
  EXPECT_FALSE(read_value(kRunKeyPath, name()).has_value());
  EXPECT_TRUE(read_value(kStartupApprovedKeyPath, name()).has_value());
  // The marker left behind still allows the start, but without the Run value there is nothing to
  // start.
  EXPECT_EQ(facility()->is_enabled(), false);
  auto again = facility()->disable();
  ASSERT_FALSE(again.has_value());
  // The error comes from the absent Run value, as the marker is still there at this point.
  EXPECT_EQ(again.error(), win32_error_text(ERROR_FILE_NOT_FOUND));
}

TEST_F(RegistryAutostartTest, AMarkerWithoutTheRunValueIsNotEnabled) {
  write_approved(name(), {kStartupApprovedEnabled.begin(), kStartupApprovedEnabled.end()});
  EXPECT_EQ(facility()->is_enabled(), false);
}

}  // namespace
}  // namespace hx::test
