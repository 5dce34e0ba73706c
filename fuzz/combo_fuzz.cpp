// Key combinations come from the page: normalising must never fail badly
// and never hand the facility a text with white space at its ends.

#include "fuzz.h"
#include "hotkeys/push_to_talk.h"
#include "core/unicode_space.h"

void hx::fuzz::run_one(std::string_view input) {
  for (const auto& candidate : normalize_combo(input)) {
    if (trim_unicode_white_space(candidate) != candidate) fail("candidate with white space", candidate);
  }
}
