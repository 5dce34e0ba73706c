// The portable half of finding a WebView2 runtime: version numbers, the
// order of the registry keys and the channel preference.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/runtime_search.h"

namespace hx::test {
namespace {

using win32::BrowserVersion;
using win32::parse_browser_version;

// Checks the parts of the runtime search that are plain computation, with inputs and expected
// results written out and no registry or disk involved. A version is parsed into four numbers,
// which can be compared, turned back into text or read off the end of a folder path. Separately,
// the preference value selects a ChannelOrder, and that decides the sequence in which runtime_keys
// lists its keys. The sequence matters because the search settles on the first usable runtime.
TEST(WebView2RuntimeSearch, ParsesFourPartVersions) {
  struct Case {
    const char* text;
    std::optional<BrowserVersion> expected;
  };
  // Parsing is strict: exactly four parts, digits only, with no sign, blank or empty part.
  // 4294967295 is the largest 32-bit value and passes, while one more is rejected instead of
  // wrapping to 0.
  const Case cases[] = {
      {"120.0.2210.91", BrowserVersion{{120, 0, 2210, 91}}},
      {"86.0.616.0", BrowserVersion{{86, 0, 616, 0}}},
      {"0.0.0.0", BrowserVersion{{0, 0, 0, 0}}},
      {"4294967295.0.0.1", BrowserVersion{{4294967295u, 0, 0, 1}}},
      {"4294967296.0.0.1", std::nullopt},
      {"120.0.2210", std::nullopt},
      {"120.0.2210.91.1", std::nullopt},
      {"120.0.2210.91 ", std::nullopt},
      {"120..2210.91", std::nullopt},
      {"+120.0.2210.91", std::nullopt},
      {"120.-0.2210.91", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_browser_version(c.text), c.expected) << c.text;
}

TEST(WebView2RuntimeSearch, ComparesPartByPartNotAsText) {
  struct Case {
    const char* older;
    const char* newer;
  };
  const Case cases[] = {
      {"86.0.616.0", "86.0.616.1"},
      {"86.0.616.0", "86.0.1000.0"},  // as text "1000" < "616"
      {"9.9.9.9", "10.0.0.0"},
      {"85.999.999.999", "86.0.0.0"},
      {"120.0.2210.91", "121.0.0.0"},
  };
  for (const Case& c : cases) {
    // Both texts are dereferenced unchecked, so every row must hold a version that parses.
    EXPECT_LT(*parse_browser_version(c.older), *parse_browser_version(c.newer)) << c.older << " < " << c.newer;
  }
  // The minimum is spelled out here, so raising the constant means changing this text too.
  EXPECT_EQ(*parse_browser_version("110.0.1587.40"), win32::kMinimumBrowserVersion);
  EXPECT_EQ(win32::version_text(BrowserVersion{{120, 0, 2210, 91}}), "120.0.2210.91");
}

TEST(WebView2RuntimeSearch, FolderNamesItsVersionInTheLastPart) {
  EXPECT_EQ(win32::folder_version("C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91"),
            (BrowserVersion{{120, 0, 2210, 91}}));
  // One trailing separator is ignored, and the next case shows that forward slashes split the path
  // as well. The parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(win32::folder_version("C:\\x\\120.0.2210.91\\"), (BrowserVersion{{120, 0, 2210, 91}}));
  EXPECT_EQ(win32::folder_version("Z:/tmp/fake/99.1.2.3"), (BrowserVersion{{99, 1, 2, 3}}));
  EXPECT_EQ(win32::folder_version("C:\\x\\Application"), std::nullopt);
  EXPECT_EQ(win32::folder_version(""), std::nullopt);
}

// Flattens each key to one line of root, channel and path, so a mismatch prints readable text and
// one comparison covers both content and order.
std::vector<std::string> describe(const std::vector<win32::RuntimeKey>& keys) {
  std::vector<std::string> out;
  for (const auto& k : keys) {
    out.push_back(std::string(k.root == win32::RegistryRoot::kCurrentUser ? "HKCU " : "HKLM ") +
                  std::string(win32::channel_name(k.channel)) + " " + k.path);
  }
  return out;
}

TEST(WebView2RuntimeSearch, StableChannelFirstPerUserBeforePerMachine) {
  const std::string base = "Software\\Microsoft\\EdgeUpdate\\ClientState\\";
  // Four channels times two roots give eight lines; both roots of a channel share one identifier
  // and stand next to each other.
  const std::vector<std::string> expected{
      "HKCU stable " + base + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      "HKLM stable " + base + "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
      "HKCU beta " + base + "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
      "HKLM beta " + base + "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
      "HKCU dev " + base + "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
      "HKLM dev " + base + "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
      "HKCU canary " + base + "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
      "HKLM canary " + base + "{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
  };
  EXPECT_EQ(describe(win32::runtime_keys(win32::ChannelOrder::kMostStableFirst)), expected);
}

TEST(WebView2RuntimeSearch, PreferenceOneSearchesFromCanary) {
  const auto keys = win32::runtime_keys(win32::ChannelOrder::kLeastStableFirst);
  // Stops the test on a wrong size, since the checks below index up to keys[7].
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(keys[0].channel, win32::ReleaseChannel::kCanary);
  EXPECT_EQ(keys[0].root, win32::RegistryRoot::kCurrentUser);
  // Only the channels are reversed; per-user still comes before per-machine, as in the default
  // order.
  EXPECT_EQ(keys[1].root, win32::RegistryRoot::kLocalMachine);
  EXPECT_EQ(keys[7].channel, win32::ReleaseChannel::kStable);

  struct Case {
    std::optional<std::string_view> value;
    win32::ChannelOrder expected;
  };
  // Only the exact text "1" reverses the order. " 1" is not trimmed, and an unset, empty or
  // unknown value falls back to stable first.
  const Case cases[] = {
      {std::nullopt, win32::ChannelOrder::kMostStableFirst},
      {"0", win32::ChannelOrder::kMostStableFirst},
      {"1", win32::ChannelOrder::kLeastStableFirst},
      {"", win32::ChannelOrder::kMostStableFirst},
      {"2", win32::ChannelOrder::kMostStableFirst},
      {" 1", win32::ChannelOrder::kMostStableFirst},
  };
  for (const Case& c : cases) EXPECT_EQ(win32::channel_order(c.value), c.expected) << c.value.value_or("<unset>");
}

}  // namespace
}  // namespace hx::test
