#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/log.h"
#include "logs_test_support.h"
#include "shell/media_permissions.h"
#include "test_host.h"

namespace hx::test {
namespace {

struct PermissionCase {
  const char* name;
  MediaKind kind;
  const char* url;  // nullptr: the address cannot be read
  PermissionDecision expected;
  const char* kind_text;
};

class MediaPermissionTest : public ::testing::TestWithParam<PermissionCase> {
 protected:
  // The decision also copies its line to the main log, which must be let go
  // of before the folder is removed.
  LogFolder logs;
  Config config = test_config();

  std::string permissions_log() {
    std::ifstream in(logs.file("permissions.log"), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
};

TEST_P(MediaPermissionTest, DecidesAndLogs) {
  const auto& c = GetParam();
  const std::expected<std::string, std::string> page =
      c.url ? std::expected<std::string, std::string>(c.url)
            : std::unexpected(std::string("no page"));
  EXPECT_EQ(decide_media_permission(config, c.kind, page), c.expected);

  const std::string answer = c.expected == PermissionDecision::kAllow ? "allow" : "default";
  const std::string shown = c.url ? c.url : "<url error: no page>";
  const std::string log = permissions_log();
  // "[<seconds>] perm request: ...\n" and nothing else.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.substr(log.find("] ") + 2),
            "perm request: kind=" + std::string(c.kind_text) + " url=" + shown + " -> " + answer + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MediaPermissionTest,
    ::testing::Values(
        PermissionCase{"MicFromWebClient", MediaKind::kMicrophone,
                       "https://halvex.chat/app/?shell=0.3.8", PermissionDecision::kAllow,
                       "microphone"},
        PermissionCase{"CameraFromSecondDomainWww", MediaKind::kCamera, "https://www.halvex.app/x",
                       PermissionDecision::kAllow, "camera"},
        PermissionCase{"CameraOverPlainHttp", MediaKind::kCamera, "http://halvex.chat/app/",
                       PermissionDecision::kDefault, "camera"},
        PermissionCase{"NotificationFromWebClient", MediaKind::kOther, "https://halvex.chat/app/",
                       PermissionDecision::kDefault, "other"},
        PermissionCase{"ExplicitDefaultPort", MediaKind::kMicrophone, "https://halvex.chat:443/app/",
                       PermissionDecision::kAllow, "microphone"},
        PermissionCase{"OtherPort", MediaKind::kMicrophone, "https://halvex.chat:8443/app/",
                       PermissionDecision::kDefault, "microphone"},
        PermissionCase{"UpperCaseHost", MediaKind::kMicrophone, "https://HALVEX.CHAT/app/",
                       PermissionDecision::kAllow, "microphone"},
        PermissionCase{"LocalhostHttpAnyPort", MediaKind::kMicrophone, "http://localhost:5173/",
                       PermissionDecision::kAllow, "microphone"},
        PermissionCase{"LoopbackHttp", MediaKind::kCamera, "http://127.0.0.1/",
                       PermissionDecision::kAllow, "camera"},
        PermissionCase{"LocalhostPrefixOnly", MediaKind::kMicrophone, "http://localhost.evil.example/",
                       PermissionDecision::kDefault, "microphone"},
        PermissionCase{"ForeignOrigin", MediaKind::kMicrophone, "https://evil.example/",
                       PermissionDecision::kDefault, "microphone"},
        PermissionCase{"SuffixTrick", MediaKind::kMicrophone, "https://halvex.chat.evil.example/",
                       PermissionDecision::kDefault, "microphone"},
        PermissionCase{"BlobOfTheWebClient", MediaKind::kMicrophone,
                       "blob:https://halvex.chat/5b1c8f0e-7d2a-4c3e-9f10-2a6b7c8d9e0f",
                       PermissionDecision::kAllow, "microphone"},
        PermissionCase{"BlobOfAForeignPage", MediaKind::kCamera,
                       "blob:https://evil.example/5b1c8f0e-7d2a-4c3e-9f10-2a6b7c8d9e0f",
                       PermissionDecision::kDefault, "camera"},
        PermissionCase{"BlobWithoutAnOrigin", MediaKind::kMicrophone, "blob:halvex.chat",
                       PermissionDecision::kDefault, "microphone"},
        PermissionCase{"LocalContent", MediaKind::kMicrophone, "halvex://app/index.html",
                       PermissionDecision::kAllow, "microphone"},
        PermissionCase{"Unreadable", MediaKind::kMicrophone, nullptr, PermissionDecision::kDefault,
                       "microphone"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::test
