#pragma once

namespace hx::detail {

// Tests only: closes and forgets the main log's handle so the next line
// opens the file again from the folder the environment names now. The
// shell itself never closes that handle.
void reset_main_log_for_tests();

}  // namespace hx::detail
