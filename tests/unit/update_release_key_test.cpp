#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/build_values.h"
#include "logs_test_support.h"
#include "test_host.h"
#include "update/base64.h"
#include "update/release_key.h"
#include "update_fixture.h"

namespace hx::update {
namespace {

constexpr const char* kManifestSentence =
    "Сервер обновлений вернул непонятный ответ: манифест не разобрался. Попробуйте позже.";
constexpr const char* kHttpsSentence = "Адрес сервера обновлений задан неверно: нужен https. Сообщите разработчику.";
constexpr const char* kRefusedLine = "[updater] обновления отклонены: ";

std::string development_key() { return fixture_base64("update-dev.pub"); }
std::string publisher_key() { return fixture_base64("update/other-key.pub"); }

// The development key's Ed25519 bytes under another comment line and key
// id: still the key whose secret half everyone has.
std::string development_key_in_disguise() {
  const std::string text = fixture("update-dev.pub");
  const std::string line = text.substr(text.find('\n') + 1, text.rfind('\n') - text.find('\n') - 1);
  auto raw = decode_base64_strict(line);
  EXPECT_TRUE(raw.has_value());
  if (!raw) return {};
  std::string bytes(raw->begin(), raw->end());
  bytes[2] = static_cast<char>(bytes[2] ^ 0x5a);  // the first byte of the key id
  return encode_base64("untrusted comment: minisign public key of our release\n" + encode_base64(bytes) + "\n");
}

TEST(UpdateReleaseKey, TheBuildKnowsTheDevelopmentKeyOfTheFixtures) {
  EXPECT_EQ(build::kDevelopmentUpdatePubkey, development_key());
}

TEST(UpdateReleaseKey, OnlyADemoBuildMayTrustTheDevelopmentKey) {
  struct Case {
    const char* what;
    const char* preset;
    std::string key;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"release, development key", "release", development_key(), true},
      {"release, development key under another comment and id", "release", development_key_in_disguise(), true},
      {"an unknown preset, development key", "beta", development_key(), true},
      {"release, the publisher's key", "release", publisher_key(), false},
      {"demo, development key", "demo", development_key(), false},
      {"demo, the publisher's key", "demo", publisher_key(), false},
      // The updater's own parse names a broken key.
      {"release, a key that does not parse", "release", "bm90IGEga2V5", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto got = accept_update_key(c.preset, c.key, build::kDevelopmentUpdatePubkey);
    ASSERT_EQ(!got.has_value(), c.refused);
    if (!c.refused) continue;
    EXPECT_EQ(got.error().kind, ErrorKind::kDevelopmentKey);
    EXPECT_EQ(user_message(got.error()), kManifestSentence);
    EXPECT_TRUE(got.error().text.starts_with("the " + std::string(c.preset) + " build trusts the development key "))
        << got.error().text;
  }
}

// Through the command, as this build's preset decides. The endpoint is
// http, so a key that passes ends at the https sentence without a
// connection being tried.
TEST(UpdateReleaseKey, CheckForUpdatesRefusesTheDevelopmentKeyOutsideADemoBuild) {
  const bool demo = std::string(build::kPreset) == "demo";
  struct Case {
    const char* what;
    std::string key;
    const char* answer;
    bool logged;
  };
  const std::vector<Case> cases = {
      {"development key", development_key(), demo ? kHttpsSentence : kManifestSentence, !demo},
      {"the publisher's key", publisher_key(), kHttpsSentence, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogFolder logs;
    test::TempDir dir;
    Config config = test::test_config();
    config.updater.pubkey = c.key;
    config.updater.endpoints = {"http://127.0.0.1:9/updates/{{target}}/{{arch}}/{{current_version}}/"};
    test::TestHost host{{dir.path() / "appdata", nullptr}, config};
    const auto answer = host.invoke("check_for_updates");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), c.answer);
    const auto lines = logs.messages("screen-capture.log");
    const auto refused = std::ranges::count_if(lines, [](const std::string& l) { return l.starts_with(kRefusedLine); });
    EXPECT_EQ(refused, c.logged ? 1 : 0);
  }
}

}  // namespace
}  // namespace hx::update
