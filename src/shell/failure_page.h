#pragma once

// The shell's own page for a service address that could not be loaded. It
// takes the place of the engine's error page, which would commit on the
// service's origin and so be handed the bridge; this one is local content
// on an address of its own that no access rule trusts.

#include <string>
#include <string_view>

namespace hx {

// The address the failure page commits on: the host's scheme, which keeps
// it inside the window, under an authority that is not the local origin,
// so the bridge refuses it.
inline constexpr std::string_view kFailurePageAddress = "halvex://failure/";

// `text` with &, <, >, " and ' written as character references.
std::string escape_html(std::string_view text);

// Fills the page template's "{{address}}", "{{error}}" and "{{retry}}"
// (each once, in that order) with the escaped values.
std::string fill_failure_page(std::string_view page_template, std::string_view address, std::string_view error,
                              std::string_view retry_address);

}  // namespace hx
