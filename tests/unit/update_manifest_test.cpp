/*
 * Checks the update code that works on text and numbers alone: versions, manifests, endpoint
 * addresses, error sentences and download progress. Most tests walk a table of cases and print the
 * case's name or input on failure. A manifest read has three outcomes that the tests keep apart:
 * an error, success without an update, and success with one. The running version is 0.3.8 in the
 * manifest tests, so whether an entry is offered depends on how its version compares with that.
 */
#include <gtest/gtest.h>

#include <limits>

#include "update/http.h"
#include "update/manifest.h"
#include "update/update_commands.h"
#include "update/update_error.h"
#include "update/version.h"

namespace hx::update {
namespace {

// Leads to the keys "linux-x86_64-deb" and "linux-x86_64" in a manifest's platforms, and to
// "linux" and "x86_64" in an endpoint address.
const Platform kLinux{"linux", "x86_64", "deb"};

TEST(UpdateVersion, PrecedenceFollowsSemanticVersioning) {
  // Each is lower than the next.
  const char* ordered[] = {"0.3.8-alpha", "0.3.8-alpha.1", "0.3.8-alpha.beta", "0.3.8-beta",
                           "0.3.8-beta.2", "0.3.8-beta.11", "0.3.8-rc.1",      "0.3.8",
                           "0.3.9",        "0.3.10",        "0.10.0",          "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_version(ordered[i]);
    auto b = parse_version(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_EQ(compare_versions(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    // The reverse is checked too, so a comparison that answers "less" for everything fails.
    EXPECT_EQ(compare_versions(*b, *a), std::strong_ordering::greater);
  }
  // Build metadata after "+" has no part in precedence.
  EXPECT_EQ(compare_versions(*parse_version("0.3.9+build.5"), *parse_version("0.3.9")), std::strong_ordering::equal);
}

TEST(UpdateVersion, OnlyVersionsParse) {
  // Covers missing and extra parts, a "v" prefix, leading zeros, empty identifiers, surrounding
  // spaces, and a number too large for 64 bits, which must be refused rather than wrap around.
  for (const char* bad : {"", "0.3", "0.3.8.1", "v0.3.8", "00.3.8", "0.03.8", "0.3.08", "0.3.8-", "0.3.8-01",
                          "0.3.8-a..b", "0.3.8+", "0.3.8-a_b", " 0.3.8", "0.3.8 ", "a.b.c",
                          "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_version(bad)) << bad;
  }
  // A lone 0 is a valid pre-release number although "01" is not, and build metadata may have
  // leading zeros, as in "+001".
  for (const char* good : {"0.0.0", "0.3.8", "10.20.30", "0.3.8-0", "0.3.8-x.7.z.92", "0.3.8+001", "0.3.8-rc.1+b"}) {
    EXPECT_TRUE(parse_version(good)) << good;
  }
}

TEST(UpdateManifest, TheEntryForThisSystem) {
  // The lookup goes from the key with the installer, to target and arch, to the top-level fields.
  // Entries for other systems do not block the top-level ones. An entry is offered only if its
  // version is above 0.3.8, so 0.3.8-rc.1 is not offered but 0.3.9-rc.1 is.
  struct Case {
    const char* name;
    const char* manifest;
    const char* url;  // nullptr: no update
  } cases[] = {
      {"installer key first",
       R"({"version":"0.3.9","platforms":{"linux-x86_64":{"url":"https://a/plain","signature":"s"},
           "linux-x86_64-deb":{"url":"https://a/deb","signature":"s"}}})",
       "https://a/deb"},
      {"target and arch",
       R"({"version":"0.3.9","platforms":{"windows-x86_64-nsis":{"url":"https://a/w","signature":"s"},
           "linux-x86_64":{"url":"https://a/plain","signature":"s"}}})",
       "https://a/plain"},
      {"top level", R"({"version":"0.3.9","url":"https://a/top","signature":"s"})", "https://a/top"},
      {"top level beside other systems",
       R"({"version":"0.3.9","url":"https://a/top","signature":"s","platforms":{"windows-x86_64":{"url":"x","signature":"s"}}})",
       "https://a/top"},
      {"same version", R"({"version":"0.3.8","url":"https://a/top","signature":"s"})", nullptr},
      {"older version", R"({"version":"0.3.7","url":"https://a/top","signature":"s"})", nullptr},
      {"pre-release of the running one", R"({"version":"0.3.8-rc.1","url":"https://a/top","signature":"s"})", nullptr},
      {"pre-release of the next one", R"({"version":"0.3.9-rc.1","url":"https://a/top","signature":"s"})",
       "https://a/top"},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.manifest, kLinux, "0.3.8");
    // Finding no update is a success with an empty optional, so this must hold for the nullptr
    // cases as well.
    ASSERT_TRUE(r) << c.name << ": " << r.error().text;
    if (c.url == nullptr) {
      EXPECT_FALSE(r->has_value()) << c.name;
    } else {
      ASSERT_TRUE(r->has_value()) << c.name;
      EXPECT_EQ((*r)->url, c.url) << c.name;
      EXPECT_EQ((*r)->current_version, "0.3.8");
    }
  }
}

TEST(UpdateManifest, BadManifests) {
  // The kinds split finely: a missing version is kNoRelease but an unreadable one is
  // kVersionSyntax. No entry for this system is kNoPlatform, while an entry that lacks its
  // signature is kNoRelease.
  struct Case {
    const char* name;
    const char* manifest;
    ErrorKind kind;
  } cases[] = {
      {"not JSON", "{\"version\":", ErrorKind::kManifestJson},
      {"HTML", "<html></html>", ErrorKind::kManifestJson},
      {"array", "[]", ErrorKind::kManifestJson},
      {"no version", R"({"url":"https://a","signature":"s"})", ErrorKind::kNoRelease},
      {"version not a string", R"({"version":1,"url":"https://a","signature":"s"})", ErrorKind::kNoRelease},
      {"bad version", R"({"version":"next","url":"https://a","signature":"s"})", ErrorKind::kVersionSyntax},
      {"no entry", R"({"version":"0.3.9","platforms":{"windows-x86_64":{"url":"x","signature":"s"}}})",
       ErrorKind::kNoPlatform},
      {"no entry nor top level", R"({"version":"0.3.9"})", ErrorKind::kNoPlatform},
      {"entry without signature", R"({"version":"0.3.9","platforms":{"linux-x86_64":{"url":"https://a"}}})",
       ErrorKind::kNoRelease},
      {"top level without url", R"({"version":"0.3.9","signature":"s"})", ErrorKind::kNoRelease},
      {"platforms not an object", R"({"version":"0.3.9","platforms":[]})", ErrorKind::kNoRelease},
      {"bad date", R"({"version":"0.3.9","pub_date":"yesterday","url":"https://a","signature":"s"})",
       ErrorKind::kManifestDate},
      // A package that could never be fetched is not offered.
      {"package over http", R"({"version":"0.3.9","url":"http://a/p.deb","signature":"s"})",
       ErrorKind::kInsecureEndpoint},
      {"package address garbled", R"({"version":"0.3.9","url":"https://","signature":"s"})",
       ErrorKind::kEndpointUrl},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.manifest, kLinux, "0.3.8");
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.kind) << c.name << ": " << r.error().text;
  }
}

TEST(UpdateManifest, NotesAndDate) {
  auto r = read_manifest(
      R"({"version":"0.3.9","notes":"Новое","pub_date":"2026-12-14T19:56:36.5+03:00","url":"https://a","signature":"s"})",
      kLinux, "0.3.8");
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->notes, "Новое");
  // The date is read back from the stored manifest exactly as written, with its fraction and
  // offset.
  EXPECT_EQ(manifest_date((*r)->manifest), "2026-12-14T19:56:36.5+03:00");

  // Notes and a date of the wrong type count as absent and do not spoil the manifest, whereas a
  // date string that cannot be read refuses it, as the "bad date" case shows.
  r = read_manifest(R"({"version":"0.3.9","notes":5,"pub_date":17,"url":"https://a","signature":"s"})", kLinux,
                    "0.3.8");
  ASSERT_TRUE(r && r->has_value());
  EXPECT_FALSE((*r)->notes);
  EXPECT_FALSE(manifest_date((*r)->manifest));

  // Lower-case "t" and "z", fractions of a second and numeric offsets are accepted.
  for (const char* ok : {"2026-12-14T19:56:36Z", "2026-12-14t19:56:36z", "2026-12-14T19:56:36.123-05:30"}) {
    EXPECT_TRUE(is_rfc3339(ok)) << ok;
  }
  // In turn: no time, month 13, no zone, no seconds, an offset without its colon, and a point
  // without digits.
  for (const char* bad : {"2026-12-14", "2026-13-14T19:56:36Z", "2026-12-14T19:56:36", "2026-12-14T19:56Z",
                          "2026-12-14T19:56:36+0300", "2026-12-14T19:56:36.Z"}) {
    EXPECT_FALSE(is_rfc3339(bad)) << bad;
  }
}

TEST(UpdateEndpoints, TemplatesAreFilledPlainAndEncoded) {
  // Placeholders are recognised plain and percent-encoded, with hex digits in either case. The
  // value put in is encoded itself: "0.3.8+b/1" becomes "0.3.8%2Bb%2F1", so its slash cannot start
  // a new path segment. The {} in the accepted rows is a filler that is not read.
  struct Case {
    const char* templ;
    const char* version;
    const char* address;  // nullptr: refused
    ErrorKind kind;
  } cases[] = {
      {"https://halvex.chat/updates/{{target}}/{{arch}}/{{current_version}}/", "0.3.8",
       "https://halvex.chat/updates/linux/x86_64/0.3.8/", {}},
      {"https://h/u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/%7B%7Bcurrent_version%7D%7D", "0.3.8",
       "https://h/u/linux/x86_64/0.3.8", {}},
      {"https://h/u?v={{current_version}}", "0.3.8+b/1", "https://h/u?v=0.3.8%2Bb%2F1", {}},
      {"http://halvex.chat/updates/{{target}}/", "0.3.8", nullptr, ErrorKind::kInsecureEndpoint},
      {"ftp://halvex.chat/x", "0.3.8", nullptr, ErrorKind::kInsecureEndpoint},
      {"https://", "0.3.8", nullptr, ErrorKind::kEndpointUrl},
      {"not an address", "0.3.8", nullptr, ErrorKind::kEndpointUrl},
  };
  for (const auto& c : cases) {
    auto r = endpoint_address(c.templ, kLinux, c.version);
    // A row without an address expects a refusal. A well-formed address with a scheme other than
    // https gives kInsecureEndpoint; one that does not parse gives kEndpointUrl.
    if (c.address == nullptr) {
      ASSERT_FALSE(r) << c.templ;
      EXPECT_EQ(r.error().kind, c.kind) << c.templ;
    } else {
      ASSERT_TRUE(r) << c.templ << ": " << r.error().text;
      EXPECT_EQ(*r, c.address);
    }
  }
}

TEST(UpdateErrors, EveryKindBecomesOneOfTheSixSentences) {
  const std::string prepare =
      "Не удалось подготовить установщик: файл обновления повреждён или нет доступа к временному каталогу.";
  const std::string manifest = "Сервер обновлений вернул непонятный ответ: манифест не разобрался. Попробуйте позже.";
  const std::string https = "Адрес сервера обновлений задан неверно: нужен https. Сообщите разработчику.";
  const std::string network =
      "Нет связи с сервером обновлений. Проверьте подключение к интернету и попробуйте ещё раз.";
  const std::string signature =
      "Подпись обновления не совпала с ключом приложения. Установка отменена, установленная версия не тронута.";
  // Five sentences are fixed and drop the error's own text; the sixth is a prefix followed by that
  // text. A kind moved between groups changes what the user reads, so it has to move here too.
  struct Case {
    ErrorKind kind;
    std::string message;
  } cases[] = {
      {ErrorKind::kPackageFile, prepare},
      {ErrorKind::kNoInstaller, prepare},
      {ErrorKind::kPackageFormat, prepare},
      {ErrorKind::kManifestJson, manifest},
      {ErrorKind::kNoRelease, manifest},
      {ErrorKind::kNoPlatform, manifest},
      {ErrorKind::kManifestDate, manifest},
      {ErrorKind::kEndpointUrl, https},
      {ErrorKind::kInsecureEndpoint, https},
      {ErrorKind::kNetwork, network},
      {ErrorKind::kHttpStatus, network},
      {ErrorKind::kSignature, signature},
      {ErrorKind::kSignedVersion, signature},
      {ErrorKind::kNoEndpoints, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kVersionSyntax, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kUnsupported, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kArchive, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kTempFolder, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kInstallerStart, "Не удалось выполнить обновление: the text"},
      {ErrorKind::kHost, "Не удалось выполнить обновление: the text"},
  };
  for (const auto& c : cases) EXPECT_EQ(user_message(Error{c.kind, "the text"}), c.message);
}

TEST(UpdateProgress, PercentAndContentLength) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The result is downloaded * 100 / total, rounded down and capped at 100: 2 of 3 gives 66, and 4
  // of 3 gives 100 instead of 133. An unknown total of 0 gives 0 without dividing.
  struct Case {
    std::uint64_t downloaded, total, percent;
  } cases[] = {{0, 0, 0}, {50, 0, 0}, {0, 10, 0}, {1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {4, 3, 100},
               // The product saturates at the largest integer.
               {max, max, 1}, {max / 2, max, 1}, {max / 100 + 1, max, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(download_percent(c.downloaded, c.total), c.percent) << c.downloaded << "/" << c.total;
  }
  // The value arrives as it stands in a header line, so the leading space and the line end are
  // dropped first.
  EXPECT_EQ(parse_content_length(" 1234\r\n"), 1234u);
  EXPECT_EQ(parse_content_length("0"), 0u);
  // Only plain decimal digits count. Signs, hex, fractions, inner spaces and numbers beyond 64
  // bits give no length at all rather than a partial or wrapped one.
  for (const char* bad : {"", " ", "-1", "+5", "12a", "1 2", "0x10", "1.5", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_content_length(bad)) << bad;
  }
}

}  // namespace
}  // namespace hx::update
