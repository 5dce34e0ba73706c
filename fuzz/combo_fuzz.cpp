// Key combinations come from the page: normalising must never fail badly.
// The first candidate is the page's tokens, trimmed, modifiers in the
// facility's words; a second one differs from it only by a "Key" or "Digit"
// prefix taken off some tokens (which may leave white space or nothing where
// the page wrote "Key M" or "Key").

#include <vector>

#include "fuzz.h"
#include "hotkeys/push_to_talk.h"
#include "core/unicode_space.h"

namespace {

std::vector<std::string_view> tokens(std::string_view candidate) {
  std::vector<std::string_view> out;
  for (;;) {
    const auto plus = candidate.find('+');
    out.push_back(candidate.substr(0, plus));
    if (plus == std::string_view::npos) return out;
    candidate.remove_prefix(plus + 1);
  }
}

}  // namespace

void hx::fuzz::run_one(std::string_view input) {
  const auto candidates = normalize_combo(input);
  if (candidates.empty() || candidates.size() > 2) fail("not one or two candidates", input);
  const auto first = tokens(candidates[0]);
  for (auto token : first) {
    if (token.empty() && candidates[0].empty()) continue;  // nothing but separators and space
    if (token.empty() || trim_unicode_white_space(token) != token) fail("first candidate badly trimmed", candidates[0]);
  }
  if (candidates.size() == 1) return;
  if (candidates[1] == candidates[0]) fail("two equal candidates", candidates[0]);
  const auto second = tokens(candidates[1]);
  if (second.size() != first.size()) fail("candidates of different lengths", candidates[1]);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const bool same = second[i] == first[i];
    const bool key = first[i].starts_with("Key") && second[i] == first[i].substr(3);
    const bool digit = first[i].size() > 4 && first[i].starts_with("Digit") && second[i] == first[i].substr(5);
    if (!same && !key && !digit) fail("second candidate differs otherwise", candidates[1]);
  }
}
