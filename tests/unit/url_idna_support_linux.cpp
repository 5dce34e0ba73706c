#include "url_idna_support.h"

namespace hx::test {

bool system_has_icu() { return true; }

}  // namespace hx::test
