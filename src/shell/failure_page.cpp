#include "shell/failure_page.h"

namespace hx {

std::string escape_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

void fill(std::string& page, std::string_view name, std::string_view value) {
  const std::string mark = "{{" + std::string(name) + "}}";
  if (const auto at = page.find(mark); at != std::string::npos) page.replace(at, mark.size(), escape_html(value));
}

}  // namespace

std::string fill_failure_page(std::string_view page_template, std::string_view address, std::string_view error,
                              std::string_view retry_address) {
  std::string page(page_template);
  // Last mark first: a value that carries a mark's text then sits after
  // every mark still to fill, and the search finds the template's own.
  fill(page, "retry", retry_address);
  fill(page, "error", error);
  fill(page, "address", address);
  return page;
}

}  // namespace hx
