/*
 * Drives the two autostart commands through the test host's dispatcher and checks the value or the
 * error text that comes back. The fixture pairs a sandbox with a host built on the sandbox's
 * configuration, so what one command stores is what the next one reads. Malformed arguments go
 * through the same fixture as a table of cases. A separate test swaps in a facility that fails on
 * every call, to show that its texts reach the caller.
 */
#include <gtest/gtest.h>

#include "autostart_support.h"

namespace hx::test {
namespace {

class AutostartCommandsTest : public ::testing::Test {
 protected:
  CommandResult set(Json args) { return host.invoke("set_autostart", std::move(args)); }
  CommandResult set(bool on) { return set(Json{{"enabled", on}}); }
  CommandResult enabled() { return host.invoke("is_autostart_enabled"); }
  // The assertion returns from this helper only, so after a failed command the calling test still
  // runs its next steps. It must come before the dereference, which needs a value.
  static void expect_value(const CommandResult& r, bool value) {
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, Json(value));
  }

  // Must stay above the host: the host's initialiser reads the folder and configuration from it,
  // and reverse destruction keeps it alive until the host is gone.
  AutostartSandbox sandbox;
  // The null facility selects the platform's real one, so these tests write real autostart entries
  // under the sandbox's names.
  TestHost host{{sandbox.dir().path() / "appdata", nullptr}, sandbox.config()};
};

TEST_F(AutostartCommandsTest, NoEntryMeansNotEnabled) { expect_value(enabled(), false); }

TEST_F(AutostartCommandsTest, EnableThenDisable) {
  expect_value(set(true), true);
  expect_value(enabled(), true);
  expect_value(set(false), false);
  expect_value(enabled(), false);
}

TEST_F(AutostartCommandsTest, EnablingTwiceIsFine) {
  expect_value(set(true), true);
  expect_value(set(true), true);
  expect_value(enabled(), true);
}

TEST_F(AutostartCommandsTest, SecondDisableFailsWithTheSystemText) {
  expect_value(set(true), true);
  expect_value(set(false), false);
  auto again = set(false);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), missing_entry_text());
}

// The switch is flipped outside the host, so the query has to read the stored state afresh instead
// of repeating the last value set.
TEST_F(AutostartCommandsTest, UserSwitchOffReadsAsDisabledUntilEnabledAgain) {
  expect_value(set(true), true);
  switch_off_like_the_user(sandbox.config());
  expect_value(enabled(), false);
  expect_value(set(true), true);
  expect_value(enabled(), true);
}

struct ArgCase {
  const char* name;
  Json args;
  const char* expected;
};

class AutostartArgsTest : public AutostartCommandsTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(AutostartArgsTest, BridgeRejectsBeforeAnyWork) {
  auto r = set(GetParam().args);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().expected);
  // The sandbox starts without an entry, so a false here shows that the rejected call wrote
  // nothing.
  expect_value(enabled(), false);
}

// An explicit null is reported exactly like a missing key, and neither "true" nor 1 is converted
// to a boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutostartArgsTest,
    ::testing::Values(
        ArgCase{"Missing", Json::object(),
                "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
                "required key enabled"},
        ArgCase{"Null", Json{{"enabled", nullptr}},
                "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
                "required key enabled"},
        ArgCase{"String", Json{{"enabled", "true"}},
                "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", "
                "expected a boolean"},
        ArgCase{"Number", Json{{"enabled", 1}},
                "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, "
                "expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

// A facility whose every answer is a failure with a known text.
class FailingAutostart : public AutostartFacility {
 public:
  Status enable() override { return std::unexpected("enable failed"); }
  Status disable() override { return std::unexpected("disable failed"); }
  std::expected<bool, std::string> is_enabled() override { return std::unexpected("query failed"); }
};

TEST(AutostartCommandErrors, FacilityTextsPassUnchanged) {
  TempDir dir;
  TestHost::Options options{dir.path() / "appdata", std::make_unique<FailingAutostart>()};
  TestHost host(std::move(options), test_config());
  auto on = host.invoke("set_autostart", Json{{"enabled", true}});
  ASSERT_FALSE(on.has_value());
  EXPECT_EQ(on.error(), "enable failed");
  auto off = host.invoke("set_autostart", Json{{"enabled", false}});
  ASSERT_FALSE(off.has_value());
  EXPECT_EQ(off.error(), "disable failed");
  auto query = host.invoke("is_autostart_enabled");
  ASSERT_FALSE(query.has_value());
  EXPECT_EQ(query.error(), "query failed");
}

}  // namespace
}  // namespace hx::test
