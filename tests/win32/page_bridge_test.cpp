// The page bridge of the Windows shell against the stand-in runtime: the
// stand-in plays web messages with a chosen sender address and text
// ($TOKEN is the token the current document's script holds), resource
// requests under the local origin and the browser process's exit, and
// records what the shell posts and answers.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/win_text.h"
#include "double_run.h"
#include "imaging/data_url.h"

namespace hx::test {
namespace {

// The configured address serves as the sender of every message that should pass the origin check.
std::string page() { return make_config().window.url; }

// A message of the page as the bridge script posts it: "<call>:<document>:"
// + token + kind + JSON; the documents of a test are named aaaa..., bbbb...
std::string message(const std::string& source, const std::string& posted) {
  return "message " + source + " " + posted;
}

// Holds once every wanted line has been seen, in whatever order and among whatever others; tests
// that care about order compare the lines themselves afterwards. The list is moved into the
// closure because the predicate is used after this call has returned.
std::function<bool(const std::vector<std::string>&)> recorded(std::vector<std::string> wanted) {
  return [wanted = std::move(wanted)](const std::vector<std::string>& seen) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return has_line(seen, w); });
  };
}

// Takes the place of halvex.exe where a test needs the "probe:" commands or a bundled file.
std::filesystem::path probe() { return std::filesystem::path(widen(HX_BRIDGE_PROBE_EXE)); }

// The number before the colon in `posted` comes back as the second element of `answer`, so each
// case can be matched with its own reply.
struct CallCase {
  const char* what;
  std::string source;
  std::string posted;
  std::string answer;  // what the shell posts back
};

TEST(PageBridge, CallsAreAnsweredOnlyForTheTrustedTopDocumentWithItsToken) {
  const std::string version = "[\"r\",\"aaaaaaaaaaaaaaaa\",1,\"r\\\"" + make_config().version + "\\\"\"]";
  const std::string refused = "\"ebridge message refused\"]";
  const std::string call = "i[\"host:app_version\",null]";
  const std::vector<CallCase> cases{
      {"trusted page, its token", page(), "1:aaaaaaaaaaaaaaaa:$TOKEN" + call, version},
      {"foreign page, the token", "https://example.invalid/", "2:aaaaaaaaaaaaaaaa:$TOKEN" + call, "[\"r\",\"aaaaaaaaaaaaaaaa\",2," + refused},
      {"trusted page, another token", page(), "3:aaaaaaaaaaaaaaaa:" + std::string(48, '0') + call, "[\"r\",\"aaaaaaaaaaaaaaaa\",3," + refused},
      {"trusted page, no token", page(), "4:aaaaaaaaaaaaaaaa:" + call, "[\"r\",\"aaaaaaaaaaaaaaaa\",4," + refused},
      {"service page on another port", "https://halvex.chat:8443/", "5:aaaaaaaaaaaaaaaa:$TOKEN" + call, "[\"r\",\"aaaaaaaaaaaaaaaa\",5," + refused},
      {"too long, before its token counts", "https://example.invalid/", "6:aaaaaaaaaaaaaaaa:$TOKENi$LONG",
       "[\"r\",\"aaaaaaaaaaaaaaaa\",6,\"ebridge message too large\"]"},
  };
  // Refusals come first: the trusted call's token must not be spent before
  // the other cases present it.
  std::vector<std::string> events;
  std::vector<std::string> wanted;
  for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
    events.push_back(message(it->source, it->posted));
    wanted.push_back("post " + it->answer);
  }
  const DoubleRun run = run_with_double(events, DoubleRunOptions{{}, recorded(wanted), nullptr});
  EXPECT_EQ(run.status, 0u);
  for (const auto& c : cases) EXPECT_TRUE(has_line(run.seen, "post " + c.answer)) << c.what;
  // One answer for each call, nothing more.
  EXPECT_EQ(std::count_if(run.seen.begin(), run.seen.end(),
                          [](const std::string& l) { return l.rfind("post [\"r\",\"aaaaaaaaaaaaaaaa\",", 0) == 0; }),
            static_cast<std::ptrdiff_t>(cases.size()));
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

TEST(PageBridge, ChannelDeliversJsonThenBytesInOrder) {
  std::array<std::uint8_t, 256> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::string> data{
      "post [\"d\",\"aaaaaaaaaaaaaaaa\",1,0,{\"seq\":0}]",
      "post [\"d\",\"aaaaaaaaaaaaaaaa\",1,1,\"" + base64_encode(bytes) + "\"]",
      "post [\"d\",\"aaaaaaaaaaaaaaaa\",1,0,{\"seq\":2}]",
  };
  const std::string done = "post [\"r\",\"aaaaaaaaaaaaaaaa\",2,\"rnull\"]";
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENc[1]"),
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:mixed\",{\"onData\":\"__CHANNEL__:1\"}]"),
      },
      DoubleRunOptions{probe(), recorded({done}), nullptr});
  EXPECT_EQ(run.status, 0u);
  std::vector<std::string> posts;
  for (const auto& l : run.seen) {
    if (l.rfind("post ", 0) == 0) posts.push_back(l);
  }
  std::vector<std::string> expected{"post [\"r\",\"aaaaaaaaaaaaaaaa\",1,\"rnull\"]"};
  expected.insert(expected.end(), data.begin(), data.end());
  expected.push_back(done);
  EXPECT_EQ(posts, expected);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

TEST(PageBridge, ChannelsOfADocumentCloseWhenTheNextOneSpeaks) {
  const std::string closed = "post [\"r\",\"bbbbbbbbbbbbbbbb\",3,\"echannel 1 was closed by the page\"]";
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENc[1]"),
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:hold\",{\"onData\":\"__CHANNEL__:1\"}]"),
          "wait",  // the answer goes to the document that asked, while it shows
          "document",
          message(page(), "3:bbbbbbbbbbbbbbbb:$TOKENi[\"probe:send_held\",null]"),
      },
      DoubleRunOptions{probe(), recorded({closed}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",2,\"rnull\"]"));
  EXPECT_TRUE(has_line(run.seen, closed));
}

// The main thread has 1 MiB of stack here: an event's payload nested that
// deep would be written back to the page one level per call.
TEST(PageBridge, DeeplyNestedMessagesAreRefusedAndTheShellKeepsAnswering) {
  const std::string version = "post [\"r\",\"aaaaaaaaaaaaaaaa\",2,\"r\\\"" + make_config().version + "\\\"\"]";
  const std::string deep = "post [\"r\",\"aaaaaaaaaaaaaaaa\",1,\"ebridge message nested too deeply\"]";
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENi[\"host:emit\",{\"event\":\"e2e-local\",\"payload\":$DEEP}]"),
          "wait",
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKENi[\"host:app_version\",null]"),
      },
      DoubleRunOptions{{}, recorded({version}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, deep)) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line(run.seen, version)) << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// Whether the stand-in recorded a line that starts with `prefix`.
bool has_line_starting(const std::vector<std::string>& seen, const std::string& prefix) {
  return std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

// The answer to a call is queued while the page moves on; by the time it is
// delivered the window shows an address it keeps but does not trust.
TEST(PageBridge, AnAnswerGoesOnlyToTheDocumentThatAsked) {
  const std::vector<std::string> untrusted{"http://halvex.chat/", "https://halvex.chat:8443/"};
  for (const auto& address : untrusted) {
    const std::string later_refused = "post [\"r\",\"bbbbbbbbbbbbbbbb\",2,\"ebridge message refused\"]";
    const DoubleRun run = run_with_double(
        {
            message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENi[\"host:app_version\",null]"),
            "navigate " + address,
            "wait",
            message(address, "2:bbbbbbbbbbbbbbbb:$TOKENi[\"host:app_version\",null]"),
        },
        DoubleRunOptions{{}, recorded({"played"}), nullptr});
    EXPECT_EQ(run.status, 0u) << address;
    EXPECT_TRUE(has_line(run.seen, "navigate " + address + " -> hr=0 cancel=0")) << testing::PrintToString(run.seen);
    EXPECT_TRUE(has_line(run.seen, later_refused)) << testing::PrintToString(run.seen);
    EXPECT_FALSE(has_line_starting(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",1,")) << address << "\n" << testing::PrintToString(run.seen);
    EXPECT_EQ(run.seen.back(), "unloaded live=0");
  }
}

// Channel numbers start at 1 in every document: what the first document's
// channel sends after the window left it must not reach the next one's.
TEST(PageBridge, ChannelsEndWhenTheDocumentIsLeft) {
  const std::string closed = "post [\"r\",\"bbbbbbbbbbbbbbbb\",2,\"echannel 1 was closed by the page\"]";
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENc[1]"),
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:hold\",{\"onData\":\"__CHANNEL__:1\"}]"),
          "wait",
          message(page(), "3:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:send_held\",null]"),
          "navigate " + page(),
          "wait",
          message(page(), "1:bbbbbbbbbbbbbbbb:$TOKENc[1]"),
          message(page(), "2:bbbbbbbbbbbbbbbb:$TOKENi[\"probe:send_held\",null]"),
      },
      DoubleRunOptions{probe(), recorded({closed}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",2,\"rnull\"]")) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line(run.seen, closed)) << testing::PrintToString(run.seen);
  EXPECT_FALSE(has_line_starting(run.seen, "post [\"d\",\"aaaaaaaaaaaaaaaa\",1,")) << testing::PrintToString(run.seen);
  EXPECT_FALSE(has_line_starting(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",3,")) << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// Whether `seen` holds the answer to call `call`, for any document.
bool answered(const std::vector<std::string>& seen, int call) {
  const std::regex answer("^post \\[\"r\",(\"[0-9a-f]{16}\",)?" + std::to_string(call) + ",.*");
  return std::any_of(seen.begin(), seen.end(), [&](const std::string& l) { return std::regex_match(l, answer); });
}

// A document asks while the window already goes to the next one; the answer
// comes after the next document was committed. It is not the next one's
// (which may be waiting for its own call 2), and the old document's token
// counts no more once the next document runs the newest script.
TEST(PageBridge, WhatADocumentAskedEndsWhenTheNextOneIsCommitted) {
  const std::string version = "i[\"host:app_version\",null]";
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKEN" + version),
          "wait",
          "navigation-start " + page(),
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKEN" + version),
          "commit",
          message(page(), "3:aaaaaaaaaaaaaaaa:$PREVTOKEN" + version),
          "wait",  // the answer to call 2 is due while the new document has not spoken
          message(page(), "1:bbbbbbbbbbbbbbbb:$TOKEN" + version),
      },
      DoubleRunOptions{{}, recorded({"played"}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, "navigation-start " + page() + " -> hr=0 cancel=0")) << testing::PrintToString(run.seen);
  EXPECT_FALSE(answered(run.seen, 2)) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",3,\"ebridge message refused\"]"))
      << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line_starting(run.seen, "post [\"r\",\"bbbbbbbbbbbbbbbb\",1,\"r\\\""))
      << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// A navigation that goes ahead may still end without a new document (a
// download, a load stopped by the next one): until a document is committed
// the one showing keeps its channels.
TEST(PageBridge, ANavigationThatBringsNoDocumentLeavesTheChannels) {
  const DoubleRun run = run_with_double(
      {
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKENc[1]"),
          message(page(), "2:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:hold\",{\"onData\":\"__CHANNEL__:1\"}]"),
          "wait",
          "navigation-start " + page(),
          message(page(), "3:aaaaaaaaaaaaaaaa:$TOKENi[\"probe:send_held\",null]"),
          "wait",
      },
      DoubleRunOptions{probe(), recorded({"played"}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_TRUE(has_line(run.seen, "post [\"d\",\"aaaaaaaaaaaaaaaa\",1,0,{\"seq\":9}]")) << testing::PrintToString(run.seen);
  EXPECT_TRUE(has_line(run.seen, "post [\"r\",\"aaaaaaaaaaaaaaaa\",3,\"rnull\"]")) << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// The runtime installs a script on a later turn of its loop and documents
// created before that run without it: the first load, a reload at once
// after the token changed and one after the new script arrived each run
// exactly one bridge script, and its token is admitted.
TEST(PageBridge, EveryDocumentRunsOneBridgeScript) {
  const std::string documents[] = {"aaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbb", "cccccccccccccccc"};
  const auto version = [&](int call) {
    return "post [\"r\",\"" + documents[call - 1] + "\"," + std::to_string(call) + ",\"r\\\"" +
           make_config().version + "\\\"\"]";
  };
  const std::string ask = "i[\"host:app_version\",null]";
  const DoubleRun run = run_with_double(
      {
          "document-scripts",
          message(page(), "1:aaaaaaaaaaaaaaaa:$TOKEN" + ask),
          "document",  // before the script with the next token is in place
          "document-scripts",
          message(page(), "2:bbbbbbbbbbbbbbbb:$TOKEN" + ask),
          "wait",
          "document",
          "document-scripts",
          message(page(), "3:cccccccccccccccc:$TOKEN" + ask),
      },
      DoubleRunOptions{{}, recorded({"played"}), nullptr});
  EXPECT_EQ(run.status, 0u);
  EXPECT_EQ(std::count(run.seen.begin(), run.seen.end(), "document-scripts 1"), 3) << testing::PrintToString(run.seen);
  // The first document was replaced in the turn it asked, before its answer
  // came: the answer is dropped, not given to the document after it.
  EXPECT_FALSE(answered(run.seen, 1)) << testing::PrintToString(run.seen);
  for (int call = 2; call <= 3; ++call) EXPECT_TRUE(has_line(run.seen, version(call))) << call;
  EXPECT_FALSE(has_line_starting(run.seen, "post [\"r\",\"bbbbbbbbbbbbbbbb\",2,\"e")) << testing::PrintToString(run.seen);
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

// The executable is part of the case because the expected answer depends on what that program
// bundles.
struct ResourceCase {
  const char* what;
  std::filesystem::path exe;  // empty: halvex.exe
  std::string uri;
  std::string answer;
};

TEST(PageBridge, LocalContentIsServedUnderItsOwnOrigin) {
  const std::vector<ResourceCase> cases{
      {"a bundled file", probe(), "halvex://app/probe.html",
       "hr=0 status=200 reason=OK headers=Content-Type: text/html body=<!doctype html><title>probe</title>"},
      {"a missing file", probe(), "halvex://app/missing.html", "hr=0 status=404 reason=Not Found headers= body="},
      {"halvex.exe bundles nothing", {}, "halvex://app/index.html",
       "hr=0 status=404 reason=Not Found headers= body="},
      {"another address", {}, "https://halvex.chat/index.html", "hr=0 none"},
  };
  for (const auto& c : cases) {
    const DoubleRun run = run_with_double({"resource " + c.uri}, DoubleRunOptions{c.exe, nullptr, nullptr});
    EXPECT_EQ(run.status, 0u) << c.what;
    EXPECT_TRUE(has_line(run.seen, "resource " + c.uri + " -> " + c.answer)) << c.what << "\n"
                                                                              << testing::PrintToString(run.seen);
  }
}

TEST(PageBridge, DownloadsFromOutsideTheTrustedOriginsAreCancelledAndLogged) {
  // The three forms carry their origin differently: an https address directly, a blob: address
  // after its prefix, and a data: address not at all.
  const std::vector<std::string> addresses{
      "https://example.invalid/file.zip",
      "blob:https://example.invalid/0b7c9a62-5c1e-4c3e-9d0e-2f1f3b8f0a11",
      "data:application/octet-stream,abc",
  };
  std::vector<std::string> events;
  for (const auto& a : addresses) events.push_back("download " + a);
  const DoubleRun run = run_with_double(events);
  EXPECT_EQ(run.status, 0u);
  for (const auto& a : addresses) {
    // hr=0 with cancel=1 means that the handler itself succeeded and chose to cancel.
    EXPECT_TRUE(has_line(run.seen, "download " + a + " -> hr=0 cancel=1")) << a << "\n"
                                                                          << testing::PrintToString(run.seen);
    EXPECT_NE(run.log.find("] [downloads] загрузка отклонена (адрес не из доверенного источника): " + a + "\n"),
              std::string::npos)
        << run.log;
  }
}

// The runtime reports a page that is only slow (a busy machine) every few
// seconds; a reload would drop the user's call. Only a renderer that is
// gone is reloaded at once; a frame's renderer or the GPU process is logged.
TEST(PageBridge, AHangIsLoggedAndOnlyAGoneRendererReloads) {
  const DoubleRun run = run_with_double({"process-failed 2", "process-failed 2", "process-failed 3",
                                         "process-failed 6", "process-failed 2", "process-failed 1"});
  EXPECT_EQ(run.status, 0u);
  const auto exited = std::find(run.seen.begin(), run.seen.end(), "process-failed 1 -> hr=0");
  ASSERT_NE(exited, run.seen.end()) << testing::PrintToString(run.seen);
  // The stand-in records the reload inside the handler, before the report's line.
  EXPECT_EQ(std::count(run.seen.begin(), run.seen.end(), "reload"), 1) << testing::PrintToString(run.seen);
  EXPECT_EQ(*(exited - 1), "reload") << testing::PrintToString(run.seen);
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = run.log.find(text); at != std::string::npos; at = run.log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("] [webview2] страница не отвечает (вид 2), ждём\n"), 1u) << run.log;
  EXPECT_EQ(count("] [webview2] процесс браузера завершился (вид 3)\n"), 1u) << run.log;
  EXPECT_EQ(count("] [webview2] процесс страницы завершился (вид 1), перезагрузка: начата\n"), 1u) << run.log;
  EXPECT_EQ(count("перезагрузка"), 1u) << run.log;
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

TEST(PageBridge, BrowserProcessExitRecreatesTheBrowser) {
  const std::string url = page();
  // The first navigation belongs to the start-up; only the second shows that the new browser has
  // got as far as loading the page.
  const auto navigated_twice = [url](const std::vector<std::string>& seen) {
    return std::count(seen.begin(), seen.end(), "navigate " + url) == 2;
  };
  const DoubleRun run = run_with_double({"process-failed 0"}, DoubleRunOptions{{}, navigated_twice, nullptr});
  EXPECT_EQ(run.status, 0u);
  const auto failed = std::find(run.seen.begin(), run.seen.end(), "process-failed 0 -> hr=0");
  ASSERT_NE(failed, run.seen.end()) << testing::PrintToString(run.seen);
  // Cut behind the failure line, so that the creation and navigation of the start-up cannot
  // satisfy the checks below.
  const std::vector<std::string> after(failed + 1, run.seen.end());
  ASSERT_GE(after.size(), 6u) << testing::PrintToString(run.seen);
  // "played" stands before "close": the old browser is closed only after the failure event has
  // been answered, not from inside its handler.
  EXPECT_EQ(after[0], "played");
  EXPECT_EQ(after[1], "close");
  EXPECT_EQ(after[2].rfind("create first=true type=0 ", 0), 0u) << after[2];
  EXPECT_EQ(after[3], "controller parent is a window");
  EXPECT_EQ(after[4].rfind("bounds ", 0), 0u) << after[4];
  EXPECT_EQ(after[5], "navigate " + url);
  EXPECT_NE(run.log.find("] [webview2] процесс браузера завершился (вид 0), среда и окно браузера создаются заново\n"),
            std::string::npos)
      << run.log;
  EXPECT_EQ(run.seen.back(), "unloaded live=0");
}

}  // namespace
}  // namespace hx::test
