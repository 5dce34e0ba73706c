/*
 * Checks how a pid reported from inside a pid namespace is mapped to the system's own pid.
 * Candidates are processes that carry the reported number in some namespace and whose name fits
 * the reported binary. If several fit, the preferred pids decide, and without a clear answer the
 * reported pid is returned unchanged.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "process_audio/namespace_pid_linux.h"

namespace hx {
namespace {

using Processes = std::vector<NamespacedProcess>;

struct SystemPidCase {
  const char* name;
  std::uint32_t reported;
  const char* binary;
  Processes processes;
  std::vector<std::uint32_t> preferred;
  std::uint32_t expected;
};

class SystemPidTest : public ::testing::TestWithParam<SystemPidCase> {};

TEST_P(SystemPidTest, MapsNamespacePids) {
  const SystemPidCase& c = GetParam();
  EXPECT_EQ(system_pid_of(c.reported, c.binary, c.processes, c.preferred), c.expected);
}

// Pid 2 of the system is the kernel's thread creator; a sandboxed web
// process is pid 2 of its own namespace.
const NamespacedProcess kKernel{2, {2}, "kthreadd"};
// The list of namespace pids starts with the system pid, and the name is cut to 15 bytes as the
// kernel keeps it.
const NamespacedProcess kOurWeb{5100, {5100, 2}, "WebKitWebProces"};
const NamespacedProcess kOtherWeb{7300, {7300, 2}, "WebKitWebProces"};
const NamespacedProcess kOurOldWeb{5300, {5300, 2}, "WebKitWebProces"};
const NamespacedProcess kPlayer{4000, {4000}, "paplay"};

// Pid 2 also matches the kernel thread, which is ruled out by its name. A single candidate needs
// no preference; with several, the first preferred one in process order wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemPidTest,
    ::testing::Values(
        SystemPidCase{"OwnNamespaceProcessIsItself", 4000, "paplay", {kKernel, kPlayer}, {}, 4000},
        SystemPidCase{"SandboxedProcessFound", 2, "WebKitWebProcess", {kKernel, kOurWeb, kPlayer}, {}, 5100},
        SystemPidCase{"SeveralSandboxesOneOurs", 2, "WebKitWebProcess", {kKernel, kOtherWeb, kOurWeb}, {1, 5100},
                      5100},
        SystemPidCase{"TwoOfOursTakeTheFirst", 2, "WebKitWebProcess", {kKernel, kOurWeb, kOtherWeb, kOurOldWeb},
                      {1, 5100, 5300}, 5100},
        SystemPidCase{"SeveralSandboxesNoneOurs", 2, "WebKitWebProcess", {kKernel, kOtherWeb, kOurWeb}, {1}, 2},
        SystemPidCase{"OtherNameNotTaken", 2, "firefox", {kKernel, kOurWeb}, {}, 2},
        SystemPidCase{"NoNameTakesThePidAsItIs", 2, "", {kKernel, kOurWeb}, {}, 2},
        SystemPidCase{"GoneProcessStaysReported", 9999, "paplay", {kKernel}, {}, 9999}),
    [](const auto& info) { return std::string(info.param.name); });

// A shorter name must match in full, so the 13-byte prefix fails. A name of 15 bytes may have been
// cut, so it matches any binary that starts with it.
TEST(NamesMatchTest, KernelShortNameCutsAtFifteenBytes) {
  EXPECT_TRUE(names_match("WebKitWebProces", "WebKitWebProcess"));
  EXPECT_TRUE(names_match("paplay", "paplay"));
  EXPECT_FALSE(names_match("WebKitWebProc", "WebKitWebProcess"));
  EXPECT_TRUE(names_match("WebKitWebProces", "WebKitWebProces2x"));
}

// Reads the running test itself, so the first namespace pid must equal getpid().
TEST(NamespacedProcessTest, ReadsOwnProcess) {
  const auto self = namespaced_process(static_cast<std::uint32_t>(getpid()));
  ASSERT_TRUE(self.has_value());
  ASSERT_FALSE(self->ns_pids.empty());
  EXPECT_EQ(self->ns_pids.front(), static_cast<std::uint32_t>(getpid()));
  EXPECT_FALSE(self->name.empty());
}

}  // namespace
}  // namespace hx
