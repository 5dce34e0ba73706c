// What follows the token of a bridge message comes from the page's own
// script, or from any frame that learned the token: decoding must never
// throw, a decoded call is always a string command with arguments, and
// nothing nested deeper than the bound gets through.

#include "fuzz.h"
#include "host/bridge_codec.h"

void hx::fuzz::run_one(std::string_view input) {
  auto message = gtk::parse_page_message(input);
  if (!message) {
    if (message.error().empty()) fail("a refusal without a reason", input);
    return;
  }
  if (message->kind == gtk::PageMessageKind::kInvoke && message->args.is_null()) {
    fail("a call without arguments", input);
  }
  // What is admitted is copied and written out again by the dispatcher,
  // both of which recurse once per level.
  if (!gtk::nesting_within(gtk::dump_for_page(message->args), gtk::kMaxPageNesting)) {
    fail("a message nested deeper than the bound was admitted", input);
  }
}
