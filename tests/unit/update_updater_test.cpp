// The update facility against a scripted transport: which endpoints a check
// asks and when it moves on to the next, what a manifest or a package may
// weigh, and that a download is verified before it counts.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "imaging/data_url.h"
#include "update/updater.h"
#include "update_fixture.h"

namespace hx::update {
namespace {

std::string base64_of(const std::string& text) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// What the server does for one address.
struct Answer {
  // get() looks at hangs first, then failure, then the status, and only then sends the body. The
  // defaults describe a successful answer with an empty body and no announced length.
  long status = 200;
  std::optional<Error> failure;           // the transport fails instead
  std::optional<std::uint64_t> total;     // the announced Content-Length
  std::vector<std::string> pieces;        // the body as it arrives
  bool hangs = false;                     // sends nothing until cancelled
};

// Plays back the answers a test has stored and records what was requested. Tests keep their own
// shared_ptr to it, so they can read the records after the updater has finished.
class ScriptedTransport final : public HttpTransport {
 public:
  std::map<std::string, Answer> answers;
  std::vector<std::string> asked;
  std::vector<std::string> accepts;
  // Counts the pieces the sink accepted, over all requests on this transport; a refused piece
  // returns before the increment.
  std::size_t pieces_taken = 0;

  Result<long> get(std::string_view url, std::string_view accept, HttpSink& sink, HttpCancel* cancel) override {
    // Recorded before the lookup, so an unreachable address shows up in asked as well.
    asked.emplace_back(url);
    accepts.emplace_back(accept);
    auto found = answers.find(std::string(url));
    if (found == answers.end()) return fail(ErrorKind::kNetwork, "no such host");
    const Answer& answer = found->second;
    if (answer.hangs) {
      // A stalled server: only a cancel ends it (the cap keeps a broken
      // test from hanging the runner).
      const auto cap = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // Polls the flag every millisecond. Without a cancel object the loop can end only at the
      // cap.
      while (cancel == nullptr || !cancel->cancelled()) {
        if (std::chrono::steady_clock::now() > cap) return fail(ErrorKind::kNetwork, "never cancelled");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      return fail(ErrorKind::kCancelled, "the download was cancelled");
    }
    if (answer.failure) return std::unexpected(*answer.failure);
    // Any status outside 200 to 299 fails before the sink is started. A 204 passes, reaches
    // on_start without a length, and is returned with no pieces.
    if (answer.status < 200 || answer.status > 299) {
      return fail(ErrorKind::kHttpStatus, std::string(url) + " answered HTTP " + std::to_string(answer.status));
    }
    // The sink learns the announced length before any data, which lets it refuse an oversized body
    // with no piece delivered.
    if (auto r = sink.on_start(answer.total); !r) return std::unexpected(r.error());
    for (const auto& piece : answer.pieces) {
      // Checked before each piece, so a cancel during a transfer takes effect at the next piece
      // boundary.
      if (cancel != nullptr && cancel->cancelled()) return fail(ErrorKind::kCancelled, "the download was cancelled");
      if (auto r = sink.on_piece({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}); !r) {
        return std::unexpected(r.error());
      }
      ++pieces_taken;
    }
    return answer.status;
  }
};

// These are the endpoint templates of config() with target, arch and current version filled in.
// They must match character for character, because the transport looks addresses up by the whole
// string.
constexpr const char* kFirst = "https://first.test/updates/linux/x86_64/0.3.8/";
constexpr const char* kSecond = "https://second.test/updates/linux/x86_64/0.3.8/";
constexpr const char* kPackageUrl = "https://first.test/packages/halvex_0.3.9_amd64.deb";

// The three parts joined by dashes form the platform key in manifest(), "linux-x86_64-deb".
const Platform kLinux{"linux", "x86_64", "deb"};

Config config() {
  Config c;
  c.version = "0.3.8";
  c.updater.endpoints = {"https://first.test/updates/{{target}}/{{arch}}/{{current_version}}/",
                         "https://second.test/updates/{{target}}/{{arch}}/{{current_version}}/"};
  c.updater.pubkey = base64_of(fixture("update-dev.pub"));
  return c;
}

// The fixture package is signed for 0.3.9.
std::string manifest(const std::string& version = "0.3.9") {
  // The signature is the real one for update/package.bin, so the same manifest serves both the
  // check and the download tests. The parameter changes only the announced version, not the signed
  // one.
  return R"({"version":")" + version + R"(","notes":"Быстрее.","pub_date":"2026-12-14T10:00:00Z",)" +
         R"("platforms":{"linux-x86_64-deb":{"url":")" + kPackageUrl + R"(","signature":")" +
         base64_of(fixture("update/prehashed.minisig")) + R"("}}})";
}

Answer body(std::string text) {
  Answer a;
  // The length has to be read before text is moved from on the next line.
  a.total = text.size();
  a.pieces = {std::move(text)};
  return a;
}

Answer failing(ErrorKind kind) {
  Answer a;
  a.failure = Error{kind, "scripted failure"};
  return a;
}

Answer status(long code) {
  Answer a;
  a.status = code;
  return a;
}

Updater updater_on(const std::shared_ptr<ScriptedTransport>& transport) {
  auto built = Updater::build(config(), transport, kLinux);
  // Shows the build error if there is one; an ASSERT could not be used in a function that returns
  // a value.
  EXPECT_TRUE(built) << built.error().text;
  return std::move(*built);
}

TEST(UpdateCheck, EndpointsAreAskedInOrderAndTheSecondOnlyWhenTheFirstFails) {
  Answer unchanged = body(manifest("0.3.8"));
  struct Case {
    const char* name;
    std::optional<Answer> first;   // nothing: not reachable
    std::optional<Answer> second;
    std::vector<std::string> asked;
    // When this is set, the loop skips the remaining checks, so the update flag in such a row has
    // no effect.
    std::optional<ErrorKind> error;  // else an update or none
    bool update;
  } cases[] = {
      {"first answers", body(manifest()), std::nullopt, {kFirst}, std::nullopt, true},
      {"first has nothing newer", unchanged, body(manifest()), {kFirst}, std::nullopt, false},
      {"first answers 204", status(204), body(manifest()), {kFirst}, std::nullopt, false},
      {"first unreachable", std::nullopt, body(manifest()), {kFirst, kSecond}, std::nullopt, true},
      {"first answers 500", status(500), body(manifest()), {kFirst, kSecond}, std::nullopt, true},
      {"first answers 404", status(404), status(204), {kFirst, kSecond}, std::nullopt, false},
      // A manifest that does not parse is the server's answer, not an
      // unreachable server: the second is not asked.
      {"first garbles", body("{not json"), body(manifest()), {kFirst}, ErrorKind::kManifestJson, false},
      {"both unreachable", std::nullopt, std::nullopt, {kFirst, kSecond}, ErrorKind::kNetwork, false},
      {"second's failure is the one told", failing(ErrorKind::kNetwork), status(503), {kFirst, kSecond},
       ErrorKind::kHttpStatus, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<ScriptedTransport>();
    // An address left out of answers makes the transport fail with kNetwork, which is how a row
    // expresses an unreachable server.
    if (c.first) transport->answers[kFirst] = *c.first;
    if (c.second) transport->answers[kSecond] = *c.second;
    auto found = updater_on(transport).check();
    EXPECT_EQ(transport->asked, c.asked);
    for (const auto& accept : transport->accepts) EXPECT_EQ(accept, "application/json");
    if (c.error) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().kind, *c.error) << found.error().text;
      continue;
    }
    ASSERT_TRUE(found) << found.error().text;
    // The result has two layers: the outer one tells whether the check succeeded, the inner one
    // whether there is a newer version. A 204 or an equal version is a success with nothing
    // inside.
    ASSERT_EQ(found->has_value(), c.update);
    if (c.update) {
      EXPECT_EQ((*found)->version, "0.3.9");
      EXPECT_EQ((*found)->current_version, "0.3.8");
      EXPECT_EQ((*found)->url, kPackageUrl);
      EXPECT_EQ((*found)->notes, "Быстрее.");
    }
  }
}

TEST(UpdateCheck, AManifestMayNotOutweighItsLimit) {
  const std::string big(kMaxManifestBytes + 1, ' ');
  Answer announced = body(big);
  Answer unannounced = body(big);
  unannounced.total.reset();
  // Each half is within the limit by itself, so the excess shows only when the sizes are added up.
  unannounced.pieces = {big.substr(0, big.size() / 2), big.substr(big.size() / 2)};
  for (const Answer& answer : {announced, unannounced}) {
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answers[kFirst] = answer;
    // Both endpoints give the same oversized answer, so the expected error does not depend on
    // which of them produced it.
    transport->answers[kSecond] = answer;
    auto found = updater_on(transport).check();
    ASSERT_FALSE(found);
    // Not a network fault: the server's answer is not a manifest.
    EXPECT_EQ(found.error().kind, ErrorKind::kNoRelease);
    EXPECT_EQ(user_message(found.error()),
              "Сервер обновлений вернул непонятный ответ: манифест не разобрался. Попробуйте позже.");
    // An announced size is refused before any byte is taken.
    EXPECT_EQ(transport->pieces_taken, answer.total ? 0u : 2u);
  }
}

// The time limit applies to each endpoint in turn. The transport reports a cut request as
// kCancelled, but check() must treat it as a network failure and move on, and when both stall the
// error names the second address.
TEST(UpdateCheck, AServerThatHoldsTheAnswerIsCutAndTheNextIsAsked) {
  Answer hangs;
  hangs.hangs = true;
  for (bool second_answers : {true, false}) {
    SCOPED_TRACE(second_answers ? "second answers" : "second hangs too");
    auto transport = std::make_shared<ScriptedTransport>();
    transport->answers[kFirst] = hangs;
    transport->answers[kSecond] = second_answers ? body(manifest()) : hangs;
    Updater updater = updater_on(transport);
    // Far below the transport's cap of 20 seconds, so a stalled request ends by the limit. The 50
    // ms appear as "0.05 s" in the expected text.
    updater.set_check_limit(std::chrono::milliseconds(50));
    auto found = updater.check();
    EXPECT_EQ(transport->asked, (std::vector<std::string>{kFirst, kSecond}));
    if (second_answers) {
      ASSERT_TRUE(found) << found.error().text;
      EXPECT_TRUE(found->has_value());
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error().kind, ErrorKind::kNetwork);
      EXPECT_EQ(found.error().text, std::string(kSecond) + ": no whole answer within 0.05 s");
      EXPECT_EQ(user_message(found.error()),
                "Нет связи с сервером обновлений. Проверьте подключение к интернету и попробуйте ещё раз.");
    }
  }
}

// Parses the manifest directly, without the transport, so the download tests see only the package
// request in their records.
Update offered() {
  auto found = read_manifest(manifest(), kLinux, "0.3.8");
  EXPECT_TRUE(found && *found);
  return **found;
}

TEST(UpdateDownload, TheWholePackageIsTakenAndVerifiedBeforeItCounts) {
  const std::string package = fixture("update/package.bin");
  std::string tampered = package;
  // Flips a single bit in the middle and keeps the length, so nothing but the signature can reveal
  // it.
  tampered[tampered.size() / 2] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<ErrorKind> error;
  } cases[] = {
      {"as signed", package, std::nullopt},
      {"one bit changed", tampered, ErrorKind::kSignature},
      {"cut short", package.substr(0, package.size() - 1), ErrorKind::kSignature},
      {"one byte more", package + "x", ErrorKind::kSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto transport = std::make_shared<ScriptedTransport>();
    Answer answer;
    // The announced length always matches the bytes sent, even for the shortened and lengthened
    // packages, which leaves their detection to the signature.
    answer.total = c.bytes.size();
    const std::size_t third = c.bytes.size() / 3;
    // The last piece takes what the division leaves over: 100 bytes would arrive as 33, 33 and 34.
    answer.pieces = {c.bytes.substr(0, third), c.bytes.substr(third, third), c.bytes.substr(2 * third)};
    transport->answers[kPackageUrl] = answer;
    std::vector<std::pair<std::size_t, std::optional<std::uint64_t>>> seen;
    auto got = updater_on(transport).download(
        offered(), [&](std::size_t piece, std::optional<std::uint64_t> total) { seen.emplace_back(piece, total); },
        nullptr);
    EXPECT_EQ(transport->accepts, std::vector<std::string>{"application/octet-stream"});
    // Progress is told for every piece, whatever the verification says.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(third, std::optional<std::uint64_t>(c.bytes.size())));
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, *c.error) << got.error().text;
      continue;
    }
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), package);
    EXPECT_EQ(got->update.version, "0.3.9");
  }
}

// Bytes and signature are both genuine; only the announced version is changed after parsing. The
// signature names 0.3.9, so the download must fail with kSignedVersion even though the data
// verifies.
TEST(UpdateDownload, APackageSignedForAnotherVersionIsRefused) {
  auto transport = std::make_shared<ScriptedTransport>();
  transport->answers[kPackageUrl] = body(fixture("update/package.bin"));
  Update update = offered();
  update.version = "0.4.0";
  auto got = updater_on(transport).download(update, nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::kSignedVersion);
}

TEST(UpdateDownload, AnAnnouncedPackageOverTheLimitIsRefusedBeforeItsFirstByte) {
  auto transport = std::make_shared<ScriptedTransport>();
  Answer answer;
  // One byte over the limit. The body itself is a single character, so the refusal can rest only
  // on the announced length.
  answer.total = kMaxPackageBytes + 1;
  answer.pieces = {"x"};
  transport->answers[kPackageUrl] = answer;
  auto got = updater_on(transport).download(offered(), nullptr, nullptr);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, ErrorKind::kPackageFormat);
  EXPECT_EQ(user_message(got.error()),
            "Не удалось подготовить установщик: файл обновления повреждён или нет доступа к временному каталогу.");
  EXPECT_EQ(transport->pieces_taken, 0u);
}

TEST(UpdateDownload, ACancelEndsAStalledTransfer) {
  auto transport = std::make_shared<ScriptedTransport>();
  Answer hangs;
  hangs.hangs = true;
  transport->answers[kPackageUrl] = hangs;
  Updater updater = updater_on(transport);
  HttpCancel cancel;
  // The delay normally lets the transfer start waiting first. The order is not critical, because
  // the stalled transport polls the flag and would also notice a cancel made earlier.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel.cancel();
  });
  auto got = updater.download(offered(), nullptr, &cancel);
  // Must come before the assertions: a failing ASSERT returns at once, and destroying a thread
  // that is still joinable ends the whole program. It also keeps cancel alive until the thread is
  // done with it.
  canceller.join();
  ASSERT_FALSE(got);
  // A cancel by the caller keeps its own kind, unlike the time limit of a check, which is reported
  // as kNetwork.
  EXPECT_EQ(got.error().kind, ErrorKind::kCancelled);
}

}  // namespace
}  // namespace hx::update
