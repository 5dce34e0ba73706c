/*
 * Drives the settings commands through a test host, as the page would call them, and compares each
 * answer with the file left on disk. One fixture has a settings folder and another has none, which
 * shows which commands fail without a location and which carry on. The last part covers
 * reset_desktop_settings, which works through the settings file, autostart and the push-to-talk
 * key in that order and collects errors in its report instead of stopping. A scripted autostart
 * facility stands in where failures are needed.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>

#include "autostart_support.h"
#include "hotkeys/push_to_talk.h"
#include "core/log.h"
#include "settings/settings_store.h"
#include "test_host.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// Creates the folder first, because the settings folder may not exist yet, and replaces any
// earlier content.
void write_bytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Binary mode keeps line endings as written, so a comparison covers the exact bytes. A file that
// cannot be opened reads as an empty string.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Keys come in the object's own iteration order, which lets a test pin the order of the fields in
// an answer.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
  return keys;
}

class SettingsCommandsTest : public ::testing::Test {
 protected:
  // Reads the file itself, so a check sees what was saved and not what a command answered.
  DesktopSettings stored() { return load_settings(file); }
  // ASSERT_TRUE leaves only this helper when it fails; the test is marked as failed but goes on.
  void store(const DesktopSettings& s) { ASSERT_TRUE(save_settings(file, s).has_value()); }
  // Invokes with the standard error stream captured.
  CommandResult invoke_quietly(std::string_view name, Json args, std::string* err) {
    ::testing::internal::CaptureStderr();
    // The command has to run between starting and ending the capture, since ending it is what
    // returns the text.
    auto r = host.invoke(name, std::move(args));
    *err = ::testing::internal::GetCapturedStderr();
    return r;
  }

  // Members are built in the order declared: the folder comes from the sandbox, the file path from
  // the folder, and the host uses both the folder and the sandbox. They are destroyed in reverse,
  // so the host goes before the sandbox it was configured from.
  AutostartSandbox sandbox;
  fs::path app_dir = sandbox.dir().path() / "appdata";
  fs::path file = app_dir / "desktop-settings.json";
  TestHost host{{app_dir, nullptr}, sandbox.config()};
};

class HomelessCommandsTest : public ::testing::Test {
 protected:
  AutostartSandbox sandbox;
  // An empty first value means that no configuration folder could be determined.
  TestHost host{{std::nullopt, nullptr}, sandbox.config()};
};

// --- get / save / reset of the page's settings ---

TEST_F(SettingsCommandsTest, GetWithoutAFileShowsTheDefaults) {
  auto r = host.invoke("get_local_settings");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(keys_of(*r), (std::vector<std::string>{"path", "settings", "volumes", "browser_import_done"}));
  EXPECT_EQ((*r)["path"], display_path(file));
  EXPECT_EQ((*r)["settings"], Json::object());
  EXPECT_EQ((*r)["volumes"], Json::object());
  EXPECT_EQ((*r)["browser_import_done"], false);
  // Reading answers with defaults but does not create the file.
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(SettingsCommandsTest, GetShowsTheStoredRecordSorted) {
  // The keys are stored out of order at both levels, and the answer sorts the nested object as
  // well as the outer one.
  write_bytes(file, R"({"settings":{"b":1,"a":{"d":1,"c":2}},"volumes":{"v":0.5},"browser_import_done":true})");
  auto r = host.invoke("get_local_settings");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["settings"].dump(), R"({"a":{"c":2,"d":1},"b":1})");
  EXPECT_EQ((*r)["volumes"], (Json{{"v", 0.5}}));
  EXPECT_EQ((*r)["browser_import_done"], true);
}

TEST_F(SettingsCommandsTest, SaveWritesSortedKeysAndAnswersWhatWasSaved) {
  Json settings = Json::object();
  // The keys go in as zoom, then theme, and u2, then u1, so the sorted output below cannot come
  // from insertion order.
  settings["zoom"] = 1.5;
  settings["theme"] = "dark";
  auto r = host.invoke("save_local_settings", Json{{"settings", settings}, {"volumes", {{"u2", 1}, {"u1", 0}}}});
  ASSERT_TRUE(r.has_value()) << r.error();
  // browser_import_done is not among the arguments; a save sets it to true.
  EXPECT_EQ(r->dump(), fmt::format(R"({{"path":{},"settings":{{"theme":"dark","zoom":1.5}},"volumes":{{"u1":0,"u2":1}},"browser_import_done":true}})",
                                   Json(display_path(file)).dump()));
  // The top-level fields keep a fixed order, and only the keys inside settings and volumes are
  // sorted. The file uses two-space indentation and has no newline at the end.
  EXPECT_EQ(read_bytes(file),
            "{\n"
            "  \"start_minimized\": false,\n"
            "  \"settings\": {\n"
            "    \"theme\": \"dark\",\n"
            "    \"zoom\": 1.5\n"
            "  },\n"
            "  \"volumes\": {\n"
            "    \"u1\": 0,\n"
            "    \"u2\": 1\n"
            "  },\n"
            "  \"browser_import_done\": true\n"
            "}");
}

TEST_F(SettingsCommandsTest, SaveKeepsAStoredStartMinimizedAndDropsUnknownKeys) {
  // The command takes no start_minimized argument, so the value can survive only if the file is
  // read before it is rewritten. The unknown field is lost in the same rewrite, and the old
  // settings object is replaced rather than merged.
  write_bytes(file, R"({"start_minimized":true,"legacy_field":[1,2],"settings":{"old":1}})");
  auto r = host.invoke("save_local_settings", Json{{"settings", Json::object()}, {"volumes", Json::object()}});
  ASSERT_TRUE(r.has_value()) << r.error();
  const std::string text = read_bytes(file);
  EXPECT_EQ(text.find("legacy_field"), std::string::npos) << text;
  EXPECT_TRUE(stored().start_minimized);
  EXPECT_EQ(stored().settings, Json::object());
}

TEST_F(SettingsCommandsTest, SaveReplacesADamagedFileAfterSettingItAside) {
  write_bytes(file, "{ damaged");
  std::string err;
  auto r = invoke_quietly("save_local_settings", Json{{"settings", {{"a", 1}}}, {"volumes", Json::object()}}, &err);
  ASSERT_TRUE(r.has_value()) << r.error();
  // The message about the copy shows that the damaged content was set aside; the save itself still
  // succeeds.
  EXPECT_NE(err.find("[settings] копия повреждённого файла: "), std::string::npos) << err;
  EXPECT_EQ(stored().settings, (Json{{"a", 1}}));
}

TEST_F(SettingsCommandsTest, SaveFailureAnswersTheErrorTextAlone) {
  // The inner folder keeps this one from being empty, so removing it as an empty folder fails as
  // well.
  fs::create_directories(file / "occupied");  // a folder where the file belongs
  std::string err;
  auto r = invoke_quietly("save_local_settings", Json{{"settings", Json::object()}, {"volumes", Json::object()}}, &err);
  ASSERT_FALSE(r.has_value());
  // Saving directly to the same blocked path supplies the expected text, so the test does not
  // depend on the system's wording. The command must add no prefix to it.
  auto direct = save_settings(file, DesktopSettings{});
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(r.error(), direct.error());
}

TEST_F(SettingsCommandsTest, ResetEmptiesThePageObjectsAndKeepsStartMinimized) {
  // The import flag starts as false, so the true seen below was set by the reset.
  store({true, Json{{"a", 1}}, Json{{"b", 2}}, false});
  auto r = host.invoke("reset_local_settings");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ((*r)["settings"], Json::object());
  EXPECT_EQ((*r)["volumes"], Json::object());
  EXPECT_EQ((*r)["browser_import_done"], true);
  const DesktopSettings s = stored();
  EXPECT_TRUE(s.start_minimized);
  EXPECT_EQ(s.settings, Json::object());
  EXPECT_TRUE(s.browser_import_done);
}

// A command, its faulty arguments and the exact error text expected in answer.
struct ArgCase {
  const char* name;
  const char* command;
  Json args;
  const char* expected;
};

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class SettingsArgsTest : public SettingsCommandsTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(SettingsArgsTest, BridgeRejectsBeforeAnyWork) {
  auto r = host.invoke(GetParam().command, GetParam().args);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), GetParam().expected);
  // No file appears, so the arguments were refused before anything was saved.
  EXPECT_FALSE(fs::exists(file));
}

// Arguments are checked in order, settings before volumes. With both wrong, as in
// SaveSettingsFirst, or both missing, only settings is named. The text tells a missing key from a
// wrong type, and shows the value it met for numbers and strings but only the kind for an array.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsArgsTest,
    ::testing::Values(
        ArgCase{"SaveNoArgs", "save_local_settings", Json::object(),
                "invalid args `settings` for command `save_local_settings`: command "
                "save_local_settings missing required key settings"},
        ArgCase{"SaveSettingsArray", "save_local_settings",
                Json{{"settings", Json::array()}, {"volumes", Json::object()}},
                "invalid args `settings` for command `save_local_settings`: invalid type: sequence, "
                "expected a map"},
        ArgCase{"SaveSettingsFirst", "save_local_settings", Json{{"settings", 1}, {"volumes", 2}},
                "invalid args `settings` for command `save_local_settings`: invalid type: integer "
                "`1`, expected a map"},
        ArgCase{"SaveVolumesMissing", "save_local_settings", Json{{"settings", Json::object()}},
                "invalid args `volumes` for command `save_local_settings`: command "
                "save_local_settings missing required key volumes"},
        ArgCase{"SaveVolumesString", "save_local_settings",
                Json{{"settings", Json::object()}, {"volumes", "x"}},
                "invalid args `volumes` for command `save_local_settings`: invalid type: string "
                "\"x\", expected a map"},
        ArgCase{"SetStartMinimizedMissing", "set_start_minimized", Json::object(),
                "invalid args `enabled` for command `set_start_minimized`: command "
                "set_start_minimized missing required key enabled"},
        ArgCase{"SetStartMinimizedString", "set_start_minimized", Json{{"enabled", "yes"}},
                "invalid args `enabled` for command `set_start_minimized`: invalid type: string "
                "\"yes\", expected a boolean"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomelessCommandsTest, WithoutALocationTheSettingsCommandsFail) {
  for (const char* command : {"get_local_settings", "reset_local_settings"}) {
    auto r = host.invoke(command);
    ASSERT_FALSE(r.has_value()) << command;
    EXPECT_EQ(r.error(), "не удалось получить каталог конфигурации");
  }
  // The arguments are valid here, so the error can only come from the missing folder.
  auto r = host.invoke("save_local_settings", Json{{"settings", Json::object()}, {"volumes", Json::object()}});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "не удалось получить каталог конфигурации");
}

// --- start minimized ---

TEST_F(SettingsCommandsTest, StartMinimizedRoundTrip) {
  // The result is compared with a plain Json value, which matches only when the command succeeded.
  // The setter answers with the new state.
  EXPECT_EQ(host.invoke("get_start_minimized"), Json(false));
  EXPECT_EQ(host.invoke("set_start_minimized", Json{{"enabled", true}}), Json(true));
  EXPECT_EQ(host.invoke("get_start_minimized"), Json(true));
  EXPECT_TRUE(stored().start_minimized);
  EXPECT_EQ(host.invoke("set_start_minimized", Json{{"enabled", false}}), Json(false));
  EXPECT_EQ(host.invoke("get_start_minimized"), Json(false));
}

TEST_F(SettingsCommandsTest, SetStartMinimizedKeepsThePageObjects) {
  // Both page objects are filled so that the test would notice a setter that rewrites the file
  // from defaults.
  store({false, Json{{"a", 1}}, Json{{"b", 2}}, false});
  EXPECT_EQ(host.invoke("set_start_minimized", Json{{"enabled", true}}), Json(true));
  const DesktopSettings s = stored();
  EXPECT_TRUE(s.start_minimized);
  EXPECT_EQ(s.settings, (Json{{"a", 1}}));
  EXPECT_EQ(s.volumes, (Json{{"b", 2}}));
}

TEST_F(SettingsCommandsTest, DamagedFileReadsAsNotMinimized) {
  // A repeated key counts as damage even though both values agree. The command then answers false,
  // not the true written twice, and succeeds with the reason on standard error.
  write_bytes(file, R"({"start_minimized":true,"start_minimized":true})");
  std::string err;
  EXPECT_EQ(invoke_quietly("get_start_minimized", Json::object(), &err), Json(false));
  EXPECT_TRUE(err.starts_with("[settings] файл настроек повреждён (")) << err;
}

TEST_F(SettingsCommandsTest, SetStartMinimizedReportsASaveFailureOnStderrOnly) {
  fs::create_directories(file / "occupied");
  // Taken beforehand from the same blocked path, as the wording depends on the system.
  const std::string why = save_settings(file, DesktopSettings{}).error();
  std::string err;
  auto r = invoke_quietly("set_start_minimized", Json{{"enabled", true}}, &err);
  // The command answers with the requested value although nothing was saved, so its answer alone
  // does not prove that the setting was kept.
  EXPECT_EQ(r, Json(true));
  // Only the ending is compared, which leaves room for earlier lines in the same output.
  EXPECT_TRUE(err.ends_with(fmt::format("[settings] не удалось сохранить настройки: {}\n", why))) << err;
}

TEST_F(HomelessCommandsTest, StartMinimizedWithoutALocation) {
  EXPECT_EQ(host.invoke("get_start_minimized"), Json(false));
  ::testing::internal::CaptureStderr();
  auto r = host.invoke("set_start_minimized", Json{{"enabled", true}});
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Without a folder the setter still answers true, whereas the save command above fails with the
  // same reason as its error.
  EXPECT_EQ(r, Json(true));
  EXPECT_EQ(err, "[settings] не удалось получить каталог конфигурации\n");
}

// --- reset_desktop_settings ---

// An autostart facility that answers from a script and records its calls.
class ScriptedAutostart : public AutostartFacility {
 public:
  // Held by shared pointer, because the host takes ownership of the facility while the test still
  // needs to read the recorded calls afterwards.
  struct Script {
    // One entry is used up by each is_enabled call, front first. The script must hold at least as
    // many answers as the code under test asks for, since front() on an empty deque is undefined.
    std::deque<std::expected<bool, std::string>> answers;
    Status disable_result;
    std::vector<std::string> calls;
  };
  explicit ScriptedAutostart(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  Status enable() override {
    script_->calls.emplace_back("enable");
    return {};
  }
  // Leaves the answers untouched, so whether the entry is gone afterwards is decided by the next
  // scripted answer and not by this result.
  Status disable() override {
    script_->calls.emplace_back("disable");
    return script_->disable_result;
  }
  std::expected<bool, std::string> is_enabled() override {
    script_->calls.emplace_back("is_enabled");
    // Copied before the pop, which destroys the element in the queue.
    auto answer = script_->answers.front();
    script_->answers.pop_front();
    return answer;
  }

 private:
  std::shared_ptr<Script> script_;
};

// The fields of the reset report in the order in which they must appear.
const std::vector<std::string> kReportKeys = {"autostart",        "start_minimized", "push_to_talk",
                                              "local_settings_cleared", "settings_file", "errors"};

TEST_F(SettingsCommandsTest, ResetDesktopSettingsClearsEverything) {
  // All three things the reset touches are set first: the file, autostart and the push-to-talk
  // key. Otherwise the empty report below would also fit a reset that did nothing.
  store({true, Json{{"a", 1}}, Json{{"b", 2}}, false});
  ASSERT_TRUE(host.invoke("set_autostart", Json{{"enabled", true}}).has_value());
  ASSERT_TRUE(host.invoke("set_push_to_talk_key", Json{{"combo", "Ctrl+KeyV"}}).has_value());

  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(keys_of(*r), kReportKeys);
  EXPECT_EQ(r->dump(), fmt::format(R"({{"autostart":false,"start_minimized":false,"push_to_talk":null,"local_settings_cleared":true,"settings_file":{},"errors":[]}})",
                                   Json(display_path(file)).dump()));
  // The file is rewritten with defaults rather than deleted, and with the import flag set to true.
  EXPECT_EQ(read_bytes(file), serialize_settings({false, Json::object(), Json::object(), true}));
  EXPECT_EQ(host.invoke("is_autostart_enabled"), Json(false));
  // Both sides are checked: the shortcut is no longer registered, and the hotkey state has
  // forgotten its text.
  EXPECT_TRUE(host.shortcuts().registered().empty());
  EXPECT_FALSE(host.states().get<HotkeyState>()->push_to_talk_text().has_value());
}

TEST(ResetDesktopSettings, AutostartNotEnabledIsLeftAlone) {
  TempDir dir;
  auto script = std::make_shared<ScriptedAutostart::Script>();
  // A single answer is enough, since autostart that is off is neither disabled nor queried again.
  script->answers = {false};
  TestHost host({dir.path() / "appdata", std::make_unique<ScriptedAutostart>(script)}, test_config());
  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["autostart"], false);
  EXPECT_EQ((*r)["errors"], Json::array());
  EXPECT_EQ(script->calls, (std::vector<std::string>{"is_enabled"}));
}

// A scripted autostart with the report and the calls it should lead to. The field autostart is the
// state reported after the step, not the one before it.
struct AutostartStepCase {
  const char* name;
  std::deque<std::expected<bool, std::string>> answers;
  Status disable_result;
  bool autostart;
  std::vector<std::string> errors;
  std::vector<std::string> calls;
};

class ResetAutostartStepTest : public ::testing::TestWithParam<AutostartStepCase> {};

TEST_P(ResetAutostartStepTest, ReportsTheStep) {
  const auto& c = GetParam();
  TempDir dir;
  auto script = std::make_shared<ScriptedAutostart::Script>();
  script->answers = c.answers;
  script->disable_result = c.disable_result;
  TestHost host({dir.path() / "appdata", std::make_unique<ScriptedAutostart>(script)}, test_config());
  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["autostart"], c.autostart);
  EXPECT_EQ((*r)["errors"], Json(c.errors));
  // The file step does not depend on autostart, so it succeeds in each of these cases.
  EXPECT_EQ((*r)["local_settings_cleared"], true);
  EXPECT_EQ(script->calls, c.calls);
}

// The step asks, disables if the answer was true, then asks again, even when disabling failed. The
// report takes the second answer: in DisableFailsEntryStays it is true, so autostart stays true
// beside the error. A query that fails is reported as false. In BothFail the disable error comes
// before the query error, following the order of the calls.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetAutostartStepTest,
    ::testing::Values(
        AutostartStepCase{"QueryFails", {std::unexpected("нет доступа")}, {}, false,
                          {"проверка автозапуска: нет доступа"}, {"is_enabled"}},
        AutostartStepCase{"DisabledCleanly", {true, false}, {}, false, {},
                          {"is_enabled", "disable", "is_enabled"}},
        AutostartStepCase{"DisableFailsEntryStays", {true, true}, std::unexpected("занято"), true,
                          {"автозапуск: занято"}, {"is_enabled", "disable", "is_enabled"}},
        AutostartStepCase{"SecondQueryFails", {true, std::unexpected("сбой")}, {}, false,
                          {"проверка автозапуска: сбой"}, {"is_enabled", "disable", "is_enabled"}},
        AutostartStepCase{"BothFail", {true, std::unexpected("сбой")}, std::unexpected("занято"), false,
                          {"автозапуск: занято", "проверка автозапуска: сбой"},
                          {"is_enabled", "disable", "is_enabled"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsCommandsTest, ResetDesktopSettingsReportsAPushToTalkThatStays) {
  // The spaces around the combination are dropped, as the report below shows it without them.
  ASSERT_TRUE(host.invoke("set_push_to_talk_key", Json{{"combo", " Ctrl+KeyV "}}).has_value());
  host.shortcuts().fail_next_unregister("still busy");
  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value());
  // The shortcut could not be released, so the report still names it; null would claim that it is
  // gone.
  EXPECT_EQ((*r)["push_to_talk"], "Ctrl+KeyV");
  EXPECT_EQ((*r)["errors"], Json::array({"сочетание push-to-talk: still busy"}));
  EXPECT_EQ((*r)["local_settings_cleared"], true);
}

TEST_F(SettingsCommandsTest, ResetDesktopSettingsSaveFailureIsListedAndTheRestStillRuns) {
  fs::create_directories(file / "occupied");
  const std::string why = save_settings(file, DesktopSettings{}).error();
  // Autostart is really switched on, so the false seen below shows that its step ran after the
  // file step had failed.
  ASSERT_TRUE(host.invoke("set_autostart", Json{{"enabled", true}}).has_value());
  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ((*r)["local_settings_cleared"], false);
  // The path is reported even though saving failed; it is null only where there is no folder at
  // all.
  EXPECT_EQ((*r)["settings_file"], display_path(file));
  EXPECT_EQ((*r)["errors"], Json::array({"файл настроек: " + why}));
  EXPECT_EQ((*r)["autostart"], false);
  EXPECT_EQ(host.invoke("is_autostart_enabled"), Json(false));
}

TEST(ResetDesktopSettings, EveryStepFailingListsThemInOrder) {
  auto script = std::make_shared<ScriptedAutostart::Script>();
  // One answer suffices, because a failed first query ends the autostart step without a disable or
  // a second query.
  script->answers = {std::unexpected("E")};
  TestHost host({std::nullopt, std::make_unique<ScriptedAutostart>(script)}, test_config());
  ASSERT_TRUE(host.invoke("set_push_to_talk_key", Json{{"combo", "Alt+KeyM"}}).has_value());
  host.shortcuts().fail_next_unregister("U");
  auto r = host.invoke("reset_desktop_settings");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(keys_of(*r), kReportKeys);
  // The whole text is compared, which fixes the order of the errors: settings file, autostart,
  // push-to-talk. The command itself still succeeds, so a caller has to look at errors to learn
  // that nothing was reset.
  EXPECT_EQ(r->dump(),
            R"({"autostart":false,"start_minimized":false,"push_to_talk":"Alt+KeyM","local_settings_cleared":false,"settings_file":null,"errors":["файл настроек: не удалось получить каталог конфигурации","проверка автозапуска: E","сочетание push-to-talk: U"]})");
}

}  // namespace
}  // namespace hx::test
