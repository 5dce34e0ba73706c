#include "core/crash.h"
#include "settings/settings_store.h"

namespace hx {

Json sorted_keys(const Json& value) {
  // Through the key-sorted document type and back: its objects are ordered
  // by std::less on the keys, which compares bytes as unsigned char.
  return Json(nlohmann::json(value));
}

std::string serialize_settings(const DesktopSettings& settings) {
  HX_CHECK(settings.settings.is_object() && settings.volumes.is_object());
  // The record's own keys keep the order of the schema; only the page's
  // objects are sorted.
  Json doc = Json::object();
  doc["start_minimized"] = settings.start_minimized;
  doc["settings"] = sorted_keys(settings.settings);
  doc["volumes"] = sorted_keys(settings.volumes);
  doc["browser_import_done"] = settings.browser_import_done;
  // dump(2) writes one member per line, ": " after keys, {} and [] for empty
  // containers and no final newline. Strings from the page are valid UTF-8;
  // replacing is only the guard against an exception.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace hx
