#pragma once

// Linux: the seals on a channel ring's memfd.

#include <expected>
#include <string>

namespace hx::ring {

// Seals the memfd against growing and shrinking (and against further
// seals), and checks that the seals hold: the page maps the same
// descriptor, and a mapping cut short under the shell would fault it. An
// error when the descriptor does not take them; the ring must then not be
// used.
std::expected<void, std::string> seal_ring_size(int fd);

}  // namespace hx::ring
