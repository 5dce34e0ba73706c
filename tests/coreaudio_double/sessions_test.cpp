// The Windows session enumeration and the two list commands against the
// Core Audio stand-in, over real Wine processes: names come from the
// processes' own image paths and the tree from the Toolhelp snapshot.

#include <windows.h>
#include <mmdeviceapi.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "core/utf8_text.h"
#include "core/win_handle.h"
#include "core/win_text.h"
#include "logs_test_support.h"
#include "players.h"
#include "process_audio/audio_sessions.h"
#include "process_audio/com_apartment_win.h"
#include "process_audio/session_pids.h"
#include "test_host.h"

namespace hx::test {
namespace {

using LiveObjects = long (*)();
// Filled by CoreAudioDouble::SetUp from the DLL's export. Tests expect 0 from it once a call has
// finished, which shows that each interface taken was released.
LiveObjects g_live_objects = nullptr;
// The reference SetUp obtained, given up in TearDown. It is kept so that a test can register the
// same class object in a single-threaded apartment as well.
IUnknown* g_factory = nullptr;

std::filesystem::path exe_folder() {
  wchar_t path[MAX_PATH];
  // The returned length leaves out the terminator, so the string takes just the characters of the
  // path.
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, n)).parent_path();
}

// The stand-in answers CoCreateInstance(MMDeviceEnumerator) in this process
// only: its class object is registered for the multithreaded apartment that
// the main thread keeps alive for the whole run.
class CoreAudioDouble : public ::testing::Environment {
 public:
  void SetUp() override {
    // S_OK and not S_FALSE: this has to be the first COM initialization on the main thread.
    // TearDown holds the matching CoUninitialize.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    module_ = LoadLibraryW((exe_folder() / HX_COREAUDIO_DOUBLE_DLL).c_str());
    ASSERT_NE(module_, nullptr) << GetLastError();
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // The step through void* keeps compilers from warning about a cast between unrelated function
    // pointer types.
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    g_live_objects = reinterpret_cast<LiveObjects>(reinterpret_cast<void*>(GetProcAddress(module_, "hx_coreaudio_live_objects")));
    ASSERT_NE(get, nullptr);
    ASSERT_NE(g_live_objects, nullptr);
    IUnknown* factory = nullptr;
    ASSERT_EQ(get(__uuidof(MMDeviceEnumerator), __uuidof(IClassFactory), reinterpret_cast<void**>(&factory)), S_OK);
    // REGCLS_MULTIPLEUSE lets this one registration serve repeated activations; with a single-use
    // one the second test to create the enumerator would fail. TearDown revokes it by the cookie.
    ASSERT_EQ(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    g_factory = factory;
  }
  void TearDown() override {
    // Undone in the reverse order of SetUp: the registration goes first, then this reference, and
    // the apartment last, because the calls before it still need COM.
    CoRevokeClassObject(cookie_);
    g_factory->Release();
    CoUninitialize();
  }

 private:
  HMODULE module_ = nullptr;
  DWORD cookie_ = 0;
};

// Runs during static initialization, so the environment is known before main reaches
// RUN_ALL_TESTS. GoogleTest owns the object and deletes it; nothing here may.
const auto* const g_double = ::testing::AddGlobalTestEnvironment(new CoreAudioDouble);

// What the stand-in lists and how it fails, for one test.
class DoubleSetup {
 public:
  DoubleSetup(const std::wstring& sessions, const std::wstring& failures) {
    SetEnvironmentVariableW(L"HX_COREAUDIO_SESSIONS", sessions.c_str());
    // No failures means the variable is removed, not set to an empty value.
    SetEnvironmentVariableW(L"HX_COREAUDIO_FAIL", failures.empty() ? nullptr : failures.c_str());
  }
  // Clears both variables instead of restoring earlier values. They belong to the whole process,
  // so two setups must not overlap: the end of the first would wipe what the second had set.
  ~DoubleSetup() {
    SetEnvironmentVariableW(L"HX_COREAUDIO_SESSIONS", nullptr);
    SetEnvironmentVariableW(L"HX_COREAUDIO_FAIL", nullptr);
  }
  // A copy would clear the variables at its own end, while the test still relies on them.
  DoubleSetup(const DoubleSetup&) = delete;
  DoubleSetup& operator=(const DoubleSetup&) = delete;
};

// Runs `work` on a thread of its own, outside any apartment, as a blocking
// job of the bridge runs it.
template <typename Work>
auto on_worker(Work work) {
  // The async policy forces a new thread. A deferred call would run inside get() on the main
  // thread, which is already in the multithreaded apartment. get() also passes on an exception
  // thrown by the work.
  return std::async(std::launch::async, work).get();
}

// Players copied under the names the listing must show, started as children
// of this process (so in its tree) and ended with the test.
class Players {
 public:
  // TerminateProcess only asks for the end, so each process is then waited for, up to 10 seconds.
  // Windows does not delete the file of a running executable, so the copies can be removed only
  // after this.
  ~Players() {
    for (auto& process : processes_) {
      TerminateProcess(process.get(), 0);
      WaitForSingleObject(process.get(), 10000);
    }
  }
  std::uint32_t start(const std::filesystem::path& folder, const std::wstring& name) {
    PROCESS_INFORMATION info = start_program(copy(folder, name));
    // Owned from here on. The open handle also keeps Windows from giving the pid to another
    // process while the test compares pids.
    processes_.emplace_back(info.hProcess);
    return info.dwProcessId;
  }
  // A player whose parent has already ended, so it is no descendant of this
  // process although this process started it.
  std::uint32_t start_outside(const std::filesystem::path& folder, const std::wstring& name) {
    const std::filesystem::path player = copy(folder, name);
    // start_program puts the quoted starter path in front, so the starter sees three arguments:
    // itself, spawn and the player's path. The quotes keep a path with blanks in one piece.
    PROCESS_INFORMATION starter = start_program(exe_folder() / HX_COREAUDIO_PLAYER_EXE, L" spawn \"" + player.wstring() + L"\"");
    UniqueHandle owned(starter.hProcess);
    // The exit code is the player's pid only after the starter has ended; until then
    // GetExitCodeProcess reports STILL_ACTIVE (259).
    EXPECT_EQ(WaitForSingleObject(owned.get(), 30000), WAIT_OBJECT_0);
    DWORD pid = 0;
    EXPECT_TRUE(GetExitCodeProcess(owned.get(), &pid));
    // Just the two rights the destructor uses: PROCESS_TERMINATE to end the process and
    // SYNCHRONIZE to wait for it.
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    EXPECT_NE(process, nullptr) << pid;
    if (process != nullptr) processes_.emplace_back(process);
    return pid;
  }

 private:
  static std::filesystem::path copy(const std::filesystem::path& folder, const std::wstring& name) {
    return copy_player(exe_folder() / HX_COREAUDIO_PLAYER_EXE, folder, name);
  }

 public:

 private:
  std::vector<UniqueHandle> processes_;
};

std::wstring decimal(std::uint32_t n) { return std::to_wstring(n); }

struct FailureCase {
  const char* name;
  const wchar_t* failures;
  const char* message;
  HRESULT hr;
  // Brings its own leading colon and blank, because it is joined straight to the HRESULT's text;
  // empty where no hint is expected.
  const char* hint;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SessionFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Runs each case through both entry points and expects the same text from them. The log is opened
// before the first call yet must hold one line, so default_output_session_pids logs nothing and
// list_audio_processes logs the error once.
TEST_P(SessionFailureTest, NamesTheStepAndTheHresult) {
  const FailureCase& c = GetParam();
  test::LogFolder logs;
  DoubleSetup setup(L"4,8", c.failures);
  // The cast to unsigned matters, as failure codes are negative: HRESULT(0x80070490) ends the text
  // with "(HRESULT 0x80070490)", where the signed value would print with a minus sign. S_OK ends
  // it with "(HRESULT 0x00000000)".
  const std::string expected = std::string(c.message) + ": " + hresult_text(c.hr) + c.hint +
                               fmt::format(" (HRESULT 0x{:08X})", static_cast<std::uint32_t>(c.hr));
  auto pids = on_worker([] { return default_output_session_pids(); });
  ASSERT_FALSE(pids.has_value());
  EXPECT_EQ(pids.error(), expected);
  // Holds for a failure halfway too: interfaces obtained before the failing step have to be
  // released on the error path.
  EXPECT_EQ(g_live_objects(), 0) << "the back end kept stand-in objects alive";

  auto listed = on_worker([] { return list_audio_processes(system_audio_platform()); });
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), expected);
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: ошибка: " + expected});
  EXPECT_EQ(g_live_objects(), 0);
}

// The rows follow the steps in order: create, endpoint, activate, enumerate, count. In the "null"
// rows a step reports S_OK but hands out no object, which must still come back as that step's
// error. The lambda turns the name into part of the test's name, so names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Steps, SessionFailureTest,
    ::testing::Values(
        FailureCase{"Enumerator", L"create=80040154", "не удалось создать MMDeviceEnumerator", REGDB_E_CLASSNOTREG, ""},
        FailureCase{"NoDefaultOutput", L"endpoint=80070490", "нет устройства вывода по умолчанию",
                    HRESULT(0x80070490), ""},
        FailureCase{"DefaultOutputWithoutObject", L"endpoint=null", "нет устройства вывода по умолчанию", S_OK, ""},
        FailureCase{"ManagerDeviceInvalidated", L"activate=88890004", "IAudioSessionManager2 недоступен",
                    HRESULT(0x88890004), ": устройство вывода изменилось или отключилось (AUDCLNT_E_DEVICE_INVALIDATED)"},
        FailureCase{"ManagerWithoutObject", L"activate=null", "IAudioSessionManager2 недоступен", S_OK, ""},
        FailureCase{"EnumeratorNotImplemented", L"enumerate=80004001", "не удалось перечислить аудиосессии", E_NOTIMPL,
                    ""},
        FailureCase{"EnumeratorWithoutObject", L"enumerate=null", "не удалось перечислить аудиосессии", S_OK, ""},
        FailureCase{"CountResourcesInvalidated", L"count=88890026", "не удалось узнать число аудиосессий",
                    HRESULT(0x88890026),
                    ": процесс-источник закрылся или перестал отдавать звук (AUDCLNT_E_RESOURCES_INVALIDATED)"},
        FailureCase{"CountInvalidArg", L"count=80070057", "не удалось узнать число аудиосессий", E_INVALIDARG,
                    ": Windows отклонила параметры активации process loopback (E_INVALIDARG)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Of the eight entries the three led by "!" drop out, which leaves 0, 12, 16, 12, 20. Listing
// order, the repeated 12 and pid 0 all stay at this level; the listings built on top are expected
// to drop the repeat and the zero.
TEST(SessionPidsTest, EveryListedSessionCountsWhateverItsStateAndBrokenOnesAreSkipped) {
  DoubleSetup setup(L"0,12,!session,16:e,!control2,12:i,!pid,20", L"");
  auto pids = on_worker([] { return default_output_session_pids(); });
  ASSERT_TRUE(pids.has_value()) << pids.error();
  EXPECT_EQ(*pids, (std::vector<std::uint32_t>{0, 12, 16, 12, 20}));
  EXPECT_EQ(g_live_objects(), 0);
}

TEST(SessionPidsTest, NoSessionIsAnEmptyList) {
  test::LogFolder logs;
  DoubleSetup setup(L"", L"");
  auto listed = on_worker([] { return list_audio_processes(system_audio_platform()); });
  // No sound is a success with nothing in it, not an error, and it is logged with the count 0.
  ASSERT_TRUE(listed.has_value()) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: найдено 0 процессов со звуком"});
}

TEST(SessionPidsTest, AThreadAlreadyInAnApartmentKeepsIt) {
  DoubleSetup setup(L"12", L"");
  const HRESULT after = on_worker([] {
    // The apartment has to exist before default_output_session_pids runs, so that the function
    // meets a thread whose COM state belongs to its caller.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    // A class object registered in the multithreaded apartment serves
    // that apartment only.
    DWORD cookie = 0;
    EXPECT_EQ(CoRegisterClassObject(__uuidof(MMDeviceEnumerator), g_factory, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie),
              S_OK);
    auto pids = default_output_session_pids();
    EXPECT_TRUE(pids.has_value()) << pids.error();
    // Revoked on the thread that registered it and while its apartment still exists, as COM
    // requires.
    CoRevokeClassObject(cookie);
    // Still single-threaded: asking again for that apartment is a repeat.
    const HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_OK and S_FALSE both count as successful initializations, so two calls are needed to
    // balance them.
    CoUninitialize();
    CoUninitialize();
    return again;
  });
  // S_FALSE means the thread was still initialized in the same mode. S_OK here would mean that the
  // function had closed its caller's apartment, and RPC_E_CHANGED_MODE that the thread had ended
  // up in the other kind.
  EXPECT_EQ(after, S_FALSE);
}

TEST(SessionPidsTest, AWorkerLeavesTheApartmentItJoined) {
  DoubleSetup setup(L"12", L"");
  const HRESULT after = on_worker([] {
    auto pids = default_output_session_pids();
    EXPECT_TRUE(pids.has_value()) << pids.error();
    // Out of COM again, so another apartment may be chosen.
    const HRESULT sta = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A refused CoInitializeEx adds nothing to balance, so only a successful one is undone.
    if (SUCCEEDED(sta)) CoUninitialize();
    return sta;
  });
  // Had the function left its own initialization behind, the request for a single-threaded
  // apartment would give RPC_E_CHANGED_MODE.
  EXPECT_EQ(after, S_OK);
}

// Real processes: children under names whose order needs full Unicode
// lower-casing, two names equal but for case, a process outside the tree
// and one that does not exist. (A system process such as services.exe will
// not do as the outsider: its long-ended parent's pid may have been given to
// one of the children, which makes it a descendant by the tree's rule.)
class RealSessionsTest : public ::testing::Test {
 protected:
  // The order of the members matters. They are built from top to bottom, so the folder exists
  // before the players are copied into it, and destroyed from bottom to top, so the processes
  // running from it end before the folder object goes.
  TempDir dir;
  Players players;
  std::uint32_t arger = players.start(dir.path() / L"a", L"Ärger.exe");
  std::uint32_t apfel = players.start(dir.path() / L"a", L"äpfel.exe");
  // The pair gets separate folders because Windows file names ignore case: in one folder the
  // second copy would overwrite the first or fail while it runs.
  std::uint32_t zeta_upper = players.start(dir.path() / L"b", L"Zeta.exe");
  std::uint32_t zeta_lower = players.start(dir.path() / L"c", L"zeta.exe");
  // Last, so no later child can take over the pid of its ended starter.
  std::uint32_t outsider = players.start_outside(dir.path() / L"d", L"Outsider.exe");
  std::uint32_t own = GetCurrentProcessId();
  // 4294967280 in decimal. With no process to ask for an image path, the listings are expected to
  // show "PID 4294967280".
  static constexpr std::uint32_t kGone = 0xFFFFFFF0;
  // The higher of the case-equal pair first, so the listing's order and the
  // pid order differ.
  std::uint32_t zeta_first = std::max(zeta_upper, zeta_lower);
  std::uint32_t zeta_second = std::min(zeta_upper, zeta_lower);

  // Eleven entries, among them pid 0, a broken session, a vanished process, and arger and this
  // process twice each. Without the zero, the broken one and the repeats seven pids remain:
  // enumerate_sessions must return all seven, list_audio_processes six, without this process.
  std::wstring sessions() const {
    return L"0," + decimal(arger) + L"," + decimal(own) + L",!session," + decimal(zeta_first) + L":i," +
           decimal(apfel) + L":e," + decimal(outsider) + L"," + decimal(arger) + L"," + decimal(kGone) + L"," +
           decimal(zeta_second) + L"," + decimal(own);
  }
  // Which of the two got the higher pid is up to the system, so the spelling is looked up by pid.
  std::string zeta_name(std::uint32_t pid) const { return pid == zeta_upper ? "Zeta.exe" : "zeta.exe"; }
};

TEST_F(RealSessionsTest, ListAudioProcessesNamesAndOrdersTheSessionsProcesses) {
  test::LogFolder logs;
  DoubleSetup setup(sessions(), L"");
  auto listed = on_worker([] { return list_audio_processes(system_audio_platform()); });
  ASSERT_TRUE(listed.has_value()) << listed.error();
  // Ordered by lower-cased name: "ä" sorts after "z" by code value, and "äpfel" precedes "ärger"
  // because p comes before r. Lower-casing ASCII alone would leave "Ä" ahead of "ä" and swap the
  // last two. The two zetas compare equal and keep the order of their sessions, higher pid first.
  EXPECT_EQ(*listed, (std::vector<AudioProcess>{{outsider, "Outsider.exe"},
                                                {kGone, "PID 4294967280"},
                                                {zeta_first, zeta_name(zeta_first)},
                                                {zeta_second, zeta_name(zeta_second)},
                                                {apfel, "äpfel.exe"},
                                                {arger, "Ärger.exe"}}));
  EXPECT_EQ(logs.messages("screen-capture.log"),
            std::vector<std::string>{"[process-audio] list_audio_processes: найдено 6 процессов со звуком"});
  EXPECT_EQ(g_live_objects(), 0);
}

// Differs from the listing above in two ways: this process is included, and equal names are
// ordered by pid, so zeta_second, the lower pid, comes first.
TEST_F(RealSessionsTest, EnumerateSessionsMarksTheOwnTreeAndBreaksTiesByPid) {
  DoubleSetup setup(sessions(), L"");
  auto sessions_found = on_worker([] { return enumerate_sessions(); });
  ASSERT_TRUE(sessions_found.has_value()) << sessions_found.error();
  const std::string own_exe = image_file_name(own).value_or("?");
  // The last field tells whether the process is in this process's tree: true for the children,
  // false for the outsider and for the pid that has no process.
  std::vector<AudioSession> expected{{"Outsider.exe", outsider, false},
                                     {"PID 4294967280", kGone, false},
                                     {zeta_name(zeta_second), zeta_second, true},
                                     {zeta_name(zeta_first), zeta_first, true},
                                     {"äpfel.exe", apfel, true},
                                     {"Ärger.exe", arger, true}};
  // Where this process belongs depends on the test executable's file name, so it is appended and
  // then sorted into place; the entries above are already in order.
  expected.push_back({own_exe, own, true});
  std::stable_sort(expected.begin(), expected.end(), [](const AudioSession& a, const AudioSession& b) {
    const std::string la = unicode_lower(a.name), lb = unicode_lower(b.name);
    return la != lb ? la < lb : a.pid < b.pid;
  });
  EXPECT_EQ(*sessions_found, expected);
  EXPECT_EQ(g_live_objects(), 0);
}

// The diagnostic reports over a real tree: one WebView2 process started as
// a child, one whose starter has ended, as a runtime that runs a process
// outside the shell's tree would leave it.
class BrowserTreeTest : public ::testing::Test {
 protected:
  TempDir dir;
  Players players;
  std::uint32_t inside = players.start(dir.path() / L"in", L"msedgewebview2.exe");
  // The capitals differ from the child's name on purpose: both reports must recognise the browser
  // whatever its case.
  std::uint32_t outside = players.start_outside(dir.path() / L"out", L"MSEdgeWebView2.exe");
  std::uint32_t own = GetCurrentProcessId();
};

TEST_F(BrowserTreeTest, SessionReportNamesTheSessionOutsideTheTree) {
  test::LogFolder logs;
  DoubleSetup setup(L"0," + decimal(outside) + L"," + decimal(inside) + L"," + decimal(own), L"");
  // Checks the fixture before the report: if the outsider had ended up in the tree, the warning
  // expected below would be missing for a reason that has nothing to do with the report.
  const ProcessTree tree = own_process_tree();
  ASSERT_TRUE(tree.contains(inside));
  ASSERT_FALSE(tree.contains(outside));
  auto sessions = on_worker([&] { return report_system_sessions(own, tree.pids.size()); });
  ASSERT_EQ(sessions.size(), 3u);
  const std::string own_name = image_file_name(own).value_or("?");
  // Both browser names lower-case alike, so the pids decide their order.
  std::vector<std::string> labels{fmt::format("{}+:{}", own, own_name)};
  for (std::uint32_t pid : {std::min(inside, outside), std::max(inside, outside)}) {
    labels.push_back(pid == inside ? fmt::format("{}+:msedgewebview2.exe", pid)
                                   : fmt::format("{}-:MSEdgeWebView2.exe", pid));
  }
  // Exactly two lines: the summary and one warning for the outside browser. The summary keeps the
  // file's own spelling, while the warning gives the name in lower case.
  EXPECT_EQ(logs.messages("screen-capture.log"),
            (std::vector<std::string>{
                fmt::format("[process-audio] аудиосессии системы (знак «+» — PID в исключении, «-» — нет): всего=3 "
                            "наш_pid={} исключаем={} [{}]",
                            own, tree.pids.size(), fmt::format("{}", fmt::join(labels, ", "))),
                fmt::format("[process-audio] ВНИМАНИЕ: аудиосессия msedgewebview2.exe pid={} играет звук и НЕ входит "
                            "в исключение — этот процесс не потомок нашего .exe, исключение дерева его не покрывает",
                            outside)}));
  EXPECT_EQ(g_live_objects(), 0);
}

TEST_F(BrowserTreeTest, TreeReportFindsTheBrowserInsideAndCountsBoth) {
  test::LogFolder logs;
  const auto excluded = on_worker([] { return list_excluded_processes(system_audio_platform()); });
  const auto messages = logs.messages("screen-capture.log");
  // Fatal on purpose, since both messages are indexed below.
  ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
  const std::string head = fmt::format(
      "[process-audio] исключение из системного звука: режим=EXCLUDE_TARGET_PROCESS_TREE наш_pid={} всего=", own);
  // Only the start of the line is compared exactly; the total after it depends on whatever else
  // runs in this process's tree.
  EXPECT_EQ(messages[0].compare(0, head.size(), head), 0) << messages[0];
  EXPECT_NE(messages[0].find(fmt::format("{}:msedgewebview2.exe", inside)), std::string::npos) << messages[0];
  EXPECT_EQ(messages[0].find(fmt::format("{}:", outside)), std::string::npos) << messages[0];
  // The outside browser raises the system count to 2 but not the count in the exclusion, and the
  // brackets name only the pid inside.
  EXPECT_EQ(messages[1], fmt::format("[process-audio] проверка исключения: процессов WebView2 в системе 2, из них в "
                                     "исключении 1 — [{}]",
                                     inside));
  EXPECT_NE(std::find(excluded.begin(), excluded.end(), AudioProcess{inside, "msedgewebview2.exe"}), excluded.end());
  // Searched by pid alone, so the outsider would be caught under any name.
  EXPECT_EQ(std::find_if(excluded.begin(), excluded.end(), [&](const AudioProcess& p) { return p.pid == outside; }),
            excluded.end());
}

// The commands as the page calls them: through the application's command
// table and the real dispatcher with its blocking pool.
class ListCommandsTest : public RealSessionsTest {
 protected:
  TempDir appdata;
  TestHost host{{appdata.path() / "appdata", nullptr}, test_config()};
  // Built from host and its configuration, so it has to be declared after host; it is then also
  // destroyed before it.
  Dispatcher dispatcher{host, host.config(), make_command_table()};

  CommandResult call(std::string name) {
    // A std::promise cannot be copied, so the callback shares it through a pointer. That also
    // keeps it alive for as long as the callback exists, on whichever thread the answer arrives.
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    // Capturing by reference works because call() stays blocked in future.get() until the answer
    // is set, and name has been moved into the Invocation before that. The wait has no time limit:
    // a command that never answers hangs the test.
    host.run_on_main([&] {
      dispatcher.dispatch(Invocation{std::move(name), Json::object(), "main", host.config().window.url,
                                     [answer](CommandResult r) { answer->set_value(std::move(r)); }});
    });
    return future.get();
  }
};

// Only asks the table for its names and runs none of the commands, so no capture starts.
TEST_F(ListCommandsTest, EverySoundCommandIsKnown) {
  const auto names = make_command_table().names();
  for (const char* command : {"list_audio_processes", "list_excluded_processes", "start_process_capture",
                              "start_system_capture", "stop_process_capture", "diagnose_system_capture"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), command), names.end()) << command;
  }
}

TEST_F(ListCommandsTest, ListAudioProcessesAnswersTheRecords) {
  test::LogFolder logs;
  // Of the four sessions, pid 0 and this process must not appear in the answer, which leaves the
  // outsider and then apfel, in name order.
  DoubleSetup setup(L"0," + decimal(apfel) + L"," + decimal(own) + L"," + decimal(outsider), L"");
  const CommandResult r = call("list_audio_processes");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Compares the serialized text, so the order of the keys and the compact form are part of the
  // expectation. Doubled braces are fmt's way of writing a literal brace.
  EXPECT_EQ(r->dump(), fmt::format(R"([{{"pid":{},"name":"Outsider.exe"}},{{"pid":{},"name":"äpfel.exe"}}])",
                                   outsider, apfel));
}

TEST_F(ListCommandsTest, ListAudioProcessesAnswersTheStepsError) {
  test::LogFolder logs;
  DoubleSetup setup(L"12", L"endpoint=80070490");
  const CommandResult r = call("list_audio_processes");
  ASSERT_FALSE(r.has_value());
  // The page gets the step's error as it is, without the command prefix the log line carries.
  EXPECT_EQ(r.error(), "нет устройства вывода по умолчанию: " + hresult_text(HRESULT(0x80070490)) +
                           " (HRESULT 0x80070490)");
}

// Needs no DoubleSetup, because the expectations come from the process tree and not from audio
// sessions. The children are looked up by pid, this process by pid and name together.
TEST_F(ListCommandsTest, ListExcludedProcessesHoldsTheShellAndItsChildren) {
  const CommandResult r = call("list_excluded_processes");
  ASSERT_TRUE(r.has_value()) << r.error();
  std::vector<std::pair<std::uint32_t, std::string>> listed;
  for (const Json& record : *r) listed.emplace_back(record["pid"].get<std::uint32_t>(), record["name"].get<std::string>());
  for (std::uint32_t child : {arger, apfel, zeta_upper, zeta_lower}) {
    EXPECT_NE(std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == child; }),
              listed.end())
        << child;
  }
  EXPECT_NE(std::find(listed.begin(), listed.end(), std::pair{own, image_file_name(own).value_or("?")}),
            listed.end());
  EXPECT_EQ(std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.first == outsider; }),
            listed.end());
}

}  // namespace
}  // namespace hx::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
