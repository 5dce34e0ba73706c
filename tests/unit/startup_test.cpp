/*
 * Checks start-up from the builder's registration order and the configuration record to the set-up
 * step, window and tray events and the final run. The fixture tests share a host rooted in a
 * temporary folder: they send the call under test through run_on_main, then read what the fake
 * tray, window, shortcuts and event list recorded. Where settings matter they are written before
 * setup_step, and the tray test needs setup_step first because it calls the handler left in the
 * fake tray. The last two tests use no host and give run_shell a runtime of their own.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/paths.h"
#include "app/startup.h"
#include "app/update_commands.h"
#include "shell/main_window.h"
#include "test_host.h"

namespace hx::test {
namespace {

class StartupTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below `dir`: members are built in declaration order and destroyed in reverse, so the
  // path exists when the host takes it and the host goes before the folder object.
  TestHost host{{dir.path() / "appdata", nullptr}, test_config()};

  void write_settings(std::string_view text) {
    std::filesystem::create_directories(dir.path() / "appdata");
    // The unnamed stream closes at the end of this statement, so the text is on disk before a test
    // calls setup_step.
    std::ofstream(dir.path() / "appdata" / "desktop-settings.json") << text;
  }
};

TEST(StartupOrder, FacilitiesRegisterInTheirFixedOrder) {
  const AppBuilder b = make_app_builder(std::make_shared<Config>(test_config()));
  EXPECT_TRUE(b.hooks().navigation && b.hooks().permission && b.hooks().new_window &&
              b.hooks().shortcut_handler);
  std::vector<std::string> expected{"single-instance", "opener", "notification",
                                    "state:NotificationsState", "plugin:hx-links",
                                    "updater", "process", "autostart", "global-shortcut",
                                    "state:HotkeyState"};
  // The update state sits right after the process facility where updates are built.
  AppBuilder probe;
  // "process" is entry 6, so begin() + 7 inserts just before "autostart". The separate probe keeps
  // this call from adding an entry to b's order.
  if (manage_update_state(probe)) expected.insert(expected.begin() + 7, "state:UpdateState");
  EXPECT_EQ(b.order(), expected);
  EXPECT_TRUE(b.autostart_args().empty());
}

TEST(StartupConfig, RecordIsBuiltOnItsOwnThreadFromThisBuildsValues) {
  auto config = materialize_config();
  ASSERT_TRUE(config.has_value()) << config.error();
  // The expected values come from the same build values as the record, so the test holds whatever
  // this build was configured with.
  const BuildValues values = build_values();
  EXPECT_EQ(config->identifier, values.identifier);
  EXPECT_EQ(config->window.url, "https://" + values.service_host + "/app/?shell=" + values.version);
  EXPECT_EQ(config->service_hosts, service_host_names(values.service_host, values.second_service_host));
  EXPECT_EQ(config->updater.pubkey, values.update_pubkey);
  EXPECT_EQ(config->trusted_cert_file, values.trusted_cert);
}

TEST(StartupConfig, RecordHoldsTheWindowEntryUpdaterAndAccessRules) {
  // Fixed test values go in here, which is why the checks below can compare against literal text.
  const Config config = make_config(test_build_values());
  EXPECT_EQ(config.window.label, "main");
  EXPECT_EQ(config.window.title, "Halvex");
  EXPECT_EQ(config.window.url, "https://halvex.chat/app/?shell=0.3.8");
  EXPECT_EQ(config.window.width, 1280);
  EXPECT_EQ(config.window.height, 800);
  EXPECT_EQ(config.window.min_width, 900);
  EXPECT_EQ(config.window.min_height, 600);
  EXPECT_EQ(config.access.app_commands.size(), 30u);
  EXPECT_EQ(config.access.remote_origins,
            (std::vector<std::string>{"https://halvex.chat", "https://www.halvex.chat",
                                      "https://halvex.app", "https://www.halvex.app"}));
  ASSERT_EQ(config.updater.endpoints.size(), 2u);
  // The placeholders stay unfilled in the record, and the endpoints keep the order of the hosts:
  // first service domain, then the second.
  EXPECT_EQ(config.updater.endpoints[0],
            "https://halvex.chat/updates/{{target}}/{{arch}}/{{current_version}}/");
  EXPECT_EQ(config.updater.endpoints[1],
            "https://halvex.app/updates/{{target}}/{{arch}}/{{current_version}}/");
  EXPECT_EQ(config.updater.pubkey.size(), 152u);
  EXPECT_TRUE(config.trusted_cert_file.empty());
}

TEST(StartupConfig, TheBigStackThreadReallyHasItsStack) {
  // 6 MiB of locals would overflow a default 2 MiB (Windows: 1 MiB) thread.
  bool ran = false;
  // 8 MiB leaves 2 MiB beyond the array for other frames. `ran` is read right after the call
  // without a lock, so the lambda has to be finished when run_with_stack returns.
  ASSERT_TRUE(run_with_stack(8u << 20, [&ran] {
    // volatile keeps the compiler from dropping the array; the writes to its first and last byte
    // touch both ends of the 6 MiB.
    volatile char big[6u << 20];
    big[0] = 1;
    big[sizeof(big) - 1] = 1;
    ran = big[0] == 1;
  }));
  EXPECT_TRUE(ran);
}

TEST(StartupBrowserArgs, UnsetVariableIsSetOnce) {
  // Starts from an absent variable whatever the machine's own environment holds.
  ScopedEnv unset(kBrowserArgsVariable, std::nullopt);
  prepare_browser_arguments();
  EXPECT_EQ(env_utf8(kBrowserArgsVariable), std::optional<std::string>(kBrowserArgsValue));
}

TEST(StartupBrowserArgs, ExistingValueIsNeverTouched) {
  // An empty string counts as an existing value: the step has to ask whether the variable is
  // present, not whether it has text.
  for (const char* value : {"", "--foo"}) {
    ScopedEnv set(kBrowserArgsVariable, std::string(value));
    prepare_browser_arguments();
    EXPECT_EQ(env_utf8(kBrowserArgsVariable), std::optional<std::string>(value));
  }
}

TEST_F(StartupTest, SetupBuildsTrayRegistersMuteAndKeepsWindowShown) {
  // A failed ASSERT inside the lambda returns from the lambda alone; the checks after it still
  // run.
  host.run_on_main([&] { ASSERT_TRUE(setup_step(host, host.config())); });
  EXPECT_EQ(host.fake_tray().tooltip, "Halvex");
  ASSERT_EQ(host.fake_tray().menu.size(), 3u);
  EXPECT_EQ(host.fake_tray().menu[0].id, "show");
  EXPECT_EQ(host.fake_tray().menu[0].text, "Открыть Halvex");
  EXPECT_EQ(host.fake_tray().menu[1].id, "check_updates");
  EXPECT_EQ(host.fake_tray().menu[1].text, "Проверить обновления");
  EXPECT_EQ(host.fake_tray().menu[2].id, "quit");
  EXPECT_EQ(host.fake_tray().menu[2].text, "Выход");
  EXPECT_TRUE(static_cast<bool>(host.fake_notifications().action_handler));
  // No settings file was written, so this also pins the default: without one the window is left as
  // it is.
  EXPECT_TRUE(host.main_window().operations().empty());
  EXPECT_TRUE(host.events().empty());
}

TEST_F(StartupTest, SetupFailsWhenTheTrayCannotBeBuilt) {
  // The steps run in their order: the mute shortcut before the tray, and
  // neither the click listener nor start-minimized once the tray has failed.
  write_settings(R"({"start_minimized": true})");
  host.fake_tray().failure = "no tray";
  Status r;
  host.run_on_main([&] { r = setup_step(host, host.config()); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "no tray");
  // One registered shortcut proves that the step before the tray ran. The settings ask for a
  // hidden window, so the empty operation list below proves that set-up stopped at the tray.
  EXPECT_EQ(host.shortcuts().registered().size(), 1u);
  EXPECT_FALSE(static_cast<bool>(host.fake_notifications().action_handler));
  EXPECT_TRUE(host.main_window().operations().empty());
}

TEST_F(StartupTest, StartMinimizedHidesWithoutTrayHidden) {
  write_settings(R"({"start_minimized": true})");
  host.run_on_main([&] { ASSERT_TRUE(setup_step(host, host.config())); });
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"hide"}));
  // Hiding at start sends no event, unlike hiding on close, which sends "tray-hidden".
  EXPECT_TRUE(host.events().empty());
}

TEST_F(StartupTest, UnreadableSettingsKeepTheWindowShown) {
  write_settings("{not json");
  // Broken JSON does not fail set-up; it counts as if start_minimized were off.
  host.run_on_main([&] { ASSERT_TRUE(setup_step(host, host.config())); });
  EXPECT_TRUE(host.main_window().operations().empty());
}

TEST_F(StartupTest, SetupRemovesTemporaryFilesOfKilledSavesAndNothingElse) {
  namespace fs = std::filesystem;
  write_settings(R"({"start_minimized": false})");
  const fs::path folder = dir.path() / "appdata";
  // Both names end in digits after the marker, as in "tmp-" followed by 4242, and both must go.
  const std::vector<std::string> leftovers = {".desktop-settings.json.tmp-4242",
                                              ".desktop-settings.json.migrate-17"};
  // Near misses that must survive: the settings file itself, a marker with nothing after it, "12a"
  // with a letter among the digits, another base name, and the copy of a corrupt file.
  const std::vector<std::string> kept = {"desktop-settings.json", ".desktop-settings.json.tmp-",
                                         ".desktop-settings.json.tmp-12a", "other.json.tmp-5",
                                         "desktop-settings.corrupt-1700000000.json"};
  for (const auto& name : leftovers) std::ofstream(folder / name) << "{\"start_mini";
  for (const auto& name : kept) {
    // write_settings already made this one; writing "x" would replace its valid JSON.
    if (name != "desktop-settings.json") std::ofstream(folder / name) << "x";
  }
  // The name matches the pattern with 99, but a directory is not a leftover file and has to stay.
  fs::create_directory(folder / ".desktop-settings.json.tmp-99");

  host.run_on_main([&] { ASSERT_TRUE(setup_step(host, host.config())); });

  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(folder / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
  EXPECT_TRUE(fs::is_directory(folder / ".desktop-settings.json.tmp-99"));
}

TEST_F(StartupTest, SecondLaunchShowsUnminimizesFocusesInOrder) {
  // Hidden and minimized first, so that showing and unminimizing each have something to undo; the
  // record is then cleared of these two calls.
  host.main_window().minimize();
  (void)host.main_window().hide();
  host.main_window().clear_operations();
  host.run_on_main([&] { on_second_instance(host); });
  EXPECT_EQ(host.main_window().operations(),
            (std::vector<std::string>{"show", "unminimize", "set_focus"}));
  const auto s = host.main_window().state();
  EXPECT_TRUE(s.visible);
  EXPECT_FALSE(s.minimized);
  EXPECT_TRUE(s.focused);
}

TEST_F(StartupTest, SecondLaunchWithoutWindowDoesNothing) {
  host.remove_main_window();
  host.run_on_main([&] { on_second_instance(host); });
  // Reaching this point is the whole check: the call must return normally with no window present.
  SUCCEED();
}

TEST_F(StartupTest, CloseHidesToTrayAndTellsThePage) {
  // Starts as true, so the false below can come only from the handler. False means that the
  // window's default closing is held back.
  bool keep_default = true;
  host.run_on_main(
      [&] { keep_default = on_main_window_event(host, "main", WindowEvent::kCloseRequested); });
  EXPECT_FALSE(keep_default);
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"hide"}));
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "tray-hidden");
  EXPECT_TRUE(host.events()[0].payload.is_null());
}

TEST_F(StartupTest, CloseWithoutATrayQuitsWithZero) {
  // Without a tray host a hidden window could not be brought back from the tray, so closing ends
  // the program with code 0 and neither hides nor sends an event.
  host.fake_tray().has_tray_host = false;
  bool keep_default = true;
  host.run_on_main(
      [&] { keep_default = on_main_window_event(host, "main", WindowEvent::kCloseRequested); });
  EXPECT_FALSE(keep_default);
  EXPECT_TRUE(host.main_window().operations().empty());
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(host.exit_code(), std::optional<int>(0));
}

TEST_F(StartupTest, TrayActions) {
  host.run_on_main([&] { ASSERT_TRUE(setup_step(host, host.config())); });
  auto& tray = host.fake_tray();

  host.run_on_main([&] { tray.handler(TrayEvent::kLeftClick, ""); });
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"show", "set_focus"}));
  EXPECT_TRUE(host.events().empty());

  host.main_window().clear_operations();
  host.run_on_main([&] { tray.handler(TrayEvent::kMenuItem, "check_updates"); });
  EXPECT_EQ(host.main_window().operations(), (std::vector<std::string>{"show", "set_focus"}));
  // Still one event in total, because the left click before it sent none.
  ASSERT_EQ(host.events().size(), 1u);
  EXPECT_EQ(host.events()[0].name, "update-check-requested");

  host.main_window().clear_operations();
  host.run_on_main([&] { tray.handler(TrayEvent::kMenuItem, "nonsense"); });
  EXPECT_TRUE(host.main_window().operations().empty());
  // No exit code yet, so the 0 checked below must come from the "quit" item and not from an
  // earlier action.
  EXPECT_FALSE(host.exit_code().has_value());

  host.run_on_main([&] { tray.handler(TrayEvent::kMenuItem, "quit"); });
  EXPECT_EQ(host.exit_code(), std::optional<int>(0));
}

// A runtime that builds nothing: it checks what start-up hands over and
// answers a fixed exit code or failure.
class RecordingRuntime : public Runtime {
 public:
  explicit RecordingRuntime(std::expected<int, std::string> answer) : answer_(std::move(answer)) {}
  // Copies what the tests need into members, because the builder is gone once run returns; the
  // fixed answer goes back to run_shell as the loop's result.
  std::expected<int, std::string> run(AppBuilder builder, const Config& config) override {
    order = builder.order();
    url = config.window.url;
    has_hooks = static_cast<bool>(builder.hooks().dispatch) &&
                static_cast<bool>(builder.hooks().setup) &&
                static_cast<bool>(builder.hooks().window_event) &&
                static_cast<bool>(builder.hooks().on_second_instance);
    return answer_;
  }
  std::vector<std::string> order;
  std::string url;
  bool has_hooks = false;

 private:
  std::expected<int, std::string> answer_;
};

TEST(StartupRun, ExitStatusIsTheLoopsCode) {
  TempDir dir;
  // Both platforms' variables for per-user state point into the temporary folder. The guards stand
  // after `dir`, so they are undone before the folder object is destroyed.
  ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  ScopedEnv local("LOCALAPPDATA", dir.path().string());
  RecordingRuntime runtime(0);
  EXPECT_EQ(run_shell(runtime), 0);
  EXPECT_EQ(runtime.url, make_config(build_values()).window.url);
  EXPECT_TRUE(runtime.has_hooks);
  EXPECT_EQ(runtime.order.front(), "single-instance");
}

TEST(StartupRunDeathTest, HostBuildFailureIsFatal) {
  TempDir dir;
  ScopedEnv state("XDG_STATE_HOME", dir.path().string());
  ScopedEnv local("LOCALAPPDATA", dir.path().string());
  // The block runs in a child process, so its death does not end the test run; the text is matched
  // against the child's error output.
  EXPECT_DEATH(
      {
        RecordingRuntime runtime(std::unexpected("event loop could not start"));
        run_shell(runtime);
      },
      "event loop could not start");
}

}  // namespace
}  // namespace hx::test
