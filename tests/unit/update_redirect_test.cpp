/*
 * Runs get_following_redirects against a scripted server held in a map, without any network. Each
 * case names the expected final status or failure and the exact addresses fetched, in order. The
 * hop passed in records each address before looking it up, so a target that was refused is seen by
 * its absence from the list.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "update/http.h"
#include "update/update_error.h"

namespace hx::update {
namespace {

// A server of addresses: each answers a status and, for a redirect, where to.
struct Answer {
  long status;
  std::string location;
};

struct Case {
  const char* name;
  std::map<std::string, Answer> server;
  // The final status, or the failure's kind.
  std::optional<long> status;
  // Exactly one of status and failure is set in a case; the test reads this one unchecked when
  // status is empty.
  std::optional<ErrorKind> failure;
  std::vector<std::string> fetched;
};

class RedirectTest : public testing::TestWithParam<Case> {};

TEST_P(RedirectTest, FollowsTheChainAsFarAsItMay) {
  const Case& c = GetParam();
  std::vector<std::string> fetched;
  // Reports the status as the result and the redirect target through next, which is empty for an
  // answer without one. An address the map lacks fails as a 404.
  const HttpHop hop = [&](const std::string& address, std::string& next) -> Result<long> {
    fetched.push_back(address);
    auto it = c.server.find(address);
    if (it == c.server.end()) return fail(ErrorKind::kHttpStatus, address + " answered HTTP 404");
    next = it->second.location;
    return it->second.status;
  };
  auto result = get_following_redirects("https://a.test/p", hop);
  if (c.status) {
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, *c.status);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, *c.failure) << result.error().text;
  }
  EXPECT_EQ(fetched, c.fetched);
}

// Builds the given number of 302 answers and a final 200. chain(2) leads from /p to /p1 to /p2,
// and chain(0) answers 200 at /p directly.
std::map<std::string, Answer> chain(int redirects) {
  std::map<std::string, Answer> server;
  std::string at = "https://a.test/p";
  for (int i = 1; i <= redirects; ++i) {
    const std::string next = "https://a.test/p" + std::to_string(i);
    server[at] = {302, next};
    at = next;
  }
  server[at] = {200, ""};
  return server;
}

// Counts fetches, not redirects: five redirects take six fetches. Six redirects also stop at six
// fetches, because the sixth answer is still a redirect and /p6 is never asked.
std::vector<std::string> addresses(int count) {
  std::vector<std::string> out{"https://a.test/p"};
  for (int i = 1; i < count; ++i) out.push_back("https://a.test/p" + std::to_string(i));
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRedirects, RedirectTest,
    testing::Values(
        Case{"direct", chain(0), 200, std::nullopt, addresses(1)},
        Case{"five_redirects", chain(5), 200, std::nullopt, addresses(6)},
        Case{"six_redirects_are_cut", chain(6), std::nullopt, ErrorKind::kNetwork, addresses(6)},
        Case{"every_kind_of_redirect",
             {{"https://a.test/p", {301, "https://b.test/1"}},
              {"https://b.test/1", {303, "https://b.test/2"}},
              {"https://b.test/2", {307, "https://b.test/3"}},
              {"https://b.test/3", {308, "https://b.test/4"}},
              {"https://b.test/4", {204, ""}}},
             204, std::nullopt,
             {"https://a.test/p", "https://b.test/1", "https://b.test/2", "https://b.test/3", "https://b.test/4"}},
        Case{"plain_http_is_never_fetched",
             {{"https://a.test/p", {302, "http://a.test/p"}}},
             std::nullopt, ErrorKind::kInsecureEndpoint, {"https://a.test/p"}},
        Case{"a_redirect_without_a_location",
             {{"https://a.test/p", {302, ""}}},
             std::nullopt, ErrorKind::kHttpStatus, {"https://a.test/p"}},
        Case{"a_failure_on_the_way_is_the_answer",
             {{"https://a.test/p", {302, "https://a.test/missing"}}},
             std::nullopt, ErrorKind::kHttpStatus, {"https://a.test/p", "https://a.test/missing"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hx::update
