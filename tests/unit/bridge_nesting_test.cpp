// How deep a page's message may nest before the bridge refuses it unread:
// the refusal must come before the parser builds anything that a copy, a
// dump or a walk would recurse through, here and on Windows' 1 MiB stack.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/bridge_codec.h"

namespace hx::gtk {
namespace {

std::string nested(std::size_t levels, const std::string& open, const std::string& inner, const std::string& close) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < levels; ++i) text += close;
  return text;
}

// A call whose envelope is the first level, its arguments the rest.
std::string call_nested(std::size_t levels, const std::string& open, const std::string& inner,
                        const std::string& close) {
  return "i[\"x\"," + nested(levels - 1, open, inner, close) + "]";
}

struct NestingCase {
  const char* what;
  std::string body;  // what follows the token
  bool admitted;
};

TEST(BridgeNesting, MessagesDeeperThanTheBoundAreRefusedUnread) {
  const std::string deep_string = "\"" + nested(100000, "[{", "", "}]") + "\"";
  const std::vector<NestingCase> cases{
      {"255 levels of arrays", call_nested(255, "[", "1", "]"), true},
      {"256 levels of arrays", call_nested(256, "[", "1", "]"), true},
      {"257 levels of arrays", call_nested(257, "[", "1", "]"), false},
      {"256 levels of objects", call_nested(256, "{\"k\":", "1", "}"), true},
      {"257 levels of objects", call_nested(257, "{\"k\":", "1", "}"), false},
      {"arrays of objects, 513 levels", call_nested(257, "[{\"k\":", "1", "}]"), false},
      {"100k deep arrays", call_nested(100000, "[", "", "]"), false},
      {"100k deep objects", call_nested(100000, "{\"k\":", "null", "}"), false},
      {"100k deep, never closed", "i[\"x\"," + std::string(100000, '['), false},
      {"a channel 100k deep", "c" + nested(100000, "[", "1", "]"), false},
      {"brackets inside a string", "i[\"x\",{\"a\":" + deep_string + "}]", true},
      {"escaped quotes keep the string open", "i[\"x\",{\"a\":\"\\\"" + std::string(1000, '[') + "\"}]", true},
      {"an escaped backslash ends before the quote", "i[\"x\",[\"\\\\\"," + nested(256, "[", "", "]") + "]]",
       false},
      {"levels that close again do not add up", "i[\"x\",[" + nested(200, "[", "", "]") + "," +
                                                    nested(200, "[", "", "]") + "]]",
       true},
  };
  for (const auto& c : cases) {
    auto m = parse_page_message(c.body);
    if (c.admitted) {
      EXPECT_TRUE(m.has_value()) << c.what << ": " << (m ? "" : m.error());
    } else {
      EXPECT_EQ(m ? std::string("admitted") : m.error(), kDeepMessage) << c.what;
    }
  }
}

TEST(BridgeNesting, TheScanCountsOnlyOpenLevels) {
  EXPECT_TRUE(nesting_within("", 0));
  EXPECT_TRUE(nesting_within("1", 0));
  EXPECT_FALSE(nesting_within("[]", 0));
  EXPECT_TRUE(nesting_within("[][]{}", 1));
  EXPECT_FALSE(nesting_within("[[]]", 1));
  EXPECT_TRUE(nesting_within("\"[[[\"", 0));
  EXPECT_TRUE(nesting_within("]]][[", 2));  // stray closers do not buy room
  EXPECT_FALSE(nesting_within("]]][[[", 2));
}

}  // namespace
}  // namespace hx::gtk
