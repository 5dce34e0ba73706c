// The settings file is read from disk, whatever wrote it: reading must
// never fail badly, and what was read must survive a write and a read.

#include "fuzz.h"
#include "settings/settings_store.h"

void hx::fuzz::run_one(std::string_view input) {
  auto settings = parse_settings(input);
  if (!settings) return;
  const std::string written = serialize_settings(*settings);
  auto back = parse_settings(written);
  if (!back) fail("a written file does not read back", written);
  if (serialize_settings(*back) != written) fail("writing is not stable", written);
}
