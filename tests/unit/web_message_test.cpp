// The WebView2 envelope of the bridge: numbered page messages and the JSON
// the host posts back.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/bridge_script.h"
#include "host/web_message.h"
#include "core/config.h"

namespace hx::gtk {
namespace {

// Checks both directions of the message format shared by page and host. Posted strings of the form
// number, colon, document id, colon, text go through split_numbered_message, which yields the
// three parts or nothing at all. The reply, event and data builders are compared with exact JSON
// text, and the page script is searched for the call that passes in its arguments.
struct SplitCase {
  std::string posted;
  std::optional<std::uint64_t> call;
  std::string document;
  std::string text;
};

constexpr const char* kDoc = "0123456789abcdef";

TEST(WebMessage, NumberedMessagesNameTheirCallAndTheirDocument) {
  const std::string doc = kDoc;
  // Only the first two colons separate, so "7:<doc>:a:b" keeps "a:b" whole, and an empty text is
  // accepted. 9007199254740991 is 2^53 - 1, the largest integer JavaScript numbers hold safely.
  const std::vector<SplitCase> cases{
      {"1:" + doc + ":abci[]", 1, doc, "abci[]"},
      {"42:" + doc + ":", 42, doc, ""},
      {"7:" + doc + ":a:b", 7, doc, "a:b"},
      {"9007199254740991:" + doc + ":x", 9007199254740991ull, doc, "x"},
      {":" + doc + ":x", std::nullopt, "", ""},
      {"x:" + doc + ":1", std::nullopt, "", ""},
      {"12", std::nullopt, "", ""},
      {"-1:" + doc + ":x", std::nullopt, "", ""},
      {"12345678901234567:" + doc + ":x", std::nullopt, "", ""},
      {"", std::nullopt, "", ""},
      // The document id: exactly 16 lower-case hexadecimal digits.
      {"1:abci[]", std::nullopt, "", ""},
      {"1:" + doc, std::nullopt, "", ""},
      {"1:0123456789ABCDEF:x", std::nullopt, "", ""},
      {"1:0123456789abcde:x", std::nullopt, "", ""},
      {"1:0123456789abcdefa:x", std::nullopt, "", ""},
      {"1:0123456789abcde\":x", std::nullopt, "", ""},
  };
  for (const auto& c : cases) {
    const auto got = split_numbered_message(c.posted);
    // This has to be an ASSERT: if only one side held a value, the lines below would dereference
    // an empty optional.
    ASSERT_EQ(got.has_value(), c.call.has_value()) << c.posted;
    if (!got) continue;
    EXPECT_EQ(got->call, *c.call) << c.posted;
    EXPECT_EQ(got->document, c.document) << c.posted;
    EXPECT_EQ(got->text, c.text) << c.posted;
  }
}

TEST(WebMessage, HostMessagesAreJsonArraysThatNameTheDocument) {
  EXPECT_EQ(reply_web_message(kDoc, 3, "r\"0.3.8\""), R"(["r","0123456789abcdef",3,"r\"0.3.8\""])");
  EXPECT_EQ(reply_web_message(kDoc, 4, "ebridge message refused"),
            R"(["r","0123456789abcdef",4,"ebridge message refused"])");
  EXPECT_EQ(event_web_message(kDoc, "tray", Json{{"a", 1}}), R"(["e","0123456789abcdef","tray",{"a":1}])");
  // Before any document spoke, an event names none, and no page takes it.
  EXPECT_EQ(event_web_message("", "tray", nullptr), R"(["e","","tray",null])");
  // The fourth item tells the two data forms apart: 0 before a JSON value, 1 before a string.
  EXPECT_EQ(json_data_web_message(kDoc, 5, Json{{"seq", 0}}), R"(["d","0123456789abcdef",5,0,{"seq":0}])");
  EXPECT_EQ(bytes_data_web_message(kDoc, 5, "AAEC"), R"(["d","0123456789abcdef",5,1,"AAEC"])");
  // The bytes FF and FE never occur in UTF-8, yet the result must still parse; with exceptions
  // off, a failed parse gives a discarded value.
  for (const auto& text : {reply_web_message(kDoc, 1, "r\xff"), event_web_message(kDoc, "x", Json("\xfe"))}) {
    EXPECT_FALSE(Json::parse(text, nullptr, false).is_discarded()) << text;
  }
}

TEST(WebMessage, PageScriptIsTheSharedBridgeCalledWithItsArguments) {
  const Config config = make_config();
  const std::string token(48, 'a');
  const std::string script = bridge_page_script(config, token, "webview2");
  EXPECT_NE(script.find("(function (token, port, origins, maxMessageChars)"), std::string::npos);
  // The call follows the function expression, after the file's last line.
  const std::string call = "\n(\"" + token + "\", \"webview2\", [";
  EXPECT_NE(script.find(call), std::string::npos);
  // Needs at least one service host in the config, since front() on an empty list is undefined.
  EXPECT_NE(script.find("\"https://" + config.service_hosts.front() + "\""), std::string::npos);
  EXPECT_TRUE(script.ends_with(");"));
}

}  // namespace
}  // namespace hx::gtk
