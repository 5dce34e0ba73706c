#pragma once

// Full Unicode lower-casing of UTF-8 text (the sort key of process names).

#include <string>
#include <string_view>

namespace hx {

// Invalid UTF-8 is lower-cased as far as it can be read; the rest is kept.
std::string unicode_lower(std::string_view utf8);

}  // namespace hx
