/*
 * Builds the script text as one call: the embedded source in front, then the token, port, allowed
 * origins and message limit as its arguments.
 */
#include "host/bridge_script.h"

#include "core/trusted_pages.h"
#include "host/bridge_codec.h"
#include "host/bridge_js.h"

namespace hx::gtk {

std::string bridge_page_script(const Config& config, std::string_view token, std::string_view port) {
  Json origins = Json::array();
  for (const auto& name : config.service_hosts) origins.push_back(page_origin("https://" + name + "/"));
  origins.push_back(page_origin(config.access.local_origin));
  // dump_for_page quotes and escapes the strings, making them valid script literals.
  return std::string(embedded::kBridgeJs) + "(" + dump_for_page(Json(std::string(token))) + ", " +
         dump_for_page(Json(std::string(port))) + ", " + dump_for_page(origins) + ", " +
         std::to_string(kMaxPageMessageChars) + ");";
}

}  // namespace hx::gtk
