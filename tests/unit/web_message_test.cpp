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

struct SplitCase {
  std::string posted;
  std::optional<std::uint64_t> call;
  std::string text;
};

TEST(WebMessage, NumberedMessagesSplitAtTheFirstColon) {
  const std::vector<SplitCase> cases{
      {"1:abci[]", 1, "abci[]"},
      {"42:", 42, ""},
      {"7:a:b", 7, "a:b"},
      {"9007199254740991:x", 9007199254740991ull, "x"},
      {":x", std::nullopt, ""},
      {"x:1", std::nullopt, ""},
      {"12", std::nullopt, ""},
      {"-1:x", std::nullopt, ""},
      {"12345678901234567:x", std::nullopt, ""},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto got = split_numbered_message(c.posted);
    ASSERT_EQ(got.has_value(), c.call.has_value()) << c.posted;
    if (!got) continue;
    EXPECT_EQ(got->call, *c.call) << c.posted;
    EXPECT_EQ(got->text, c.text) << c.posted;
  }
}

TEST(WebMessage, HostMessagesAreJsonArrays) {
  EXPECT_EQ(reply_web_message(3, "r\"0.3.8\""), R"(["r",3,"r\"0.3.8\""])");
  EXPECT_EQ(reply_web_message(4, "ebridge message refused"), R"(["r",4,"ebridge message refused"])");
  EXPECT_EQ(event_web_message("tray", Json{{"a", 1}}), R"(["e","tray",{"a":1}])");
  EXPECT_EQ(json_data_web_message(5, Json{{"seq", 0}}), R"(["d",5,0,{"seq":0}])");
  EXPECT_EQ(bytes_data_web_message(5, "AAEC"), R"(["d",5,1,"AAEC"])");
  for (const auto& text : {reply_web_message(1, "r\xff"), event_web_message("x", Json("\xfe"))}) {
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
  EXPECT_NE(script.find("\"https://" + config.service_hosts.front() + "\""), std::string::npos);
  EXPECT_TRUE(script.ends_with(");"));
}

}  // namespace
}  // namespace hx::gtk
