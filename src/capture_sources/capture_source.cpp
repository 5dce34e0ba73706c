/*
 * Prepares the entries of the source list: it titles a screen, starts its record, shortens window
 * titles, orders window records and turns a finished record into JSON. The functions keep no state
 * between calls, and previews and icons are filled in elsewhere before the JSON step. Window
 * titles are expected to be shortened before sorting, so the order follows the text the user sees.
 */
#include "capture_sources/capture_source.h"

#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "capture_sources/source_id.h"
#include "core/utf8_text.h"

namespace hx {

Json to_json(const CaptureSource& source) {
  Json json = Json::object();
  json["id"] = source.id;
  json["kind"] = source.kind;
  json["title"] = source.title;
  json["app_name"] = source.app_name;
  json["pid"] = source.pid;
  json["width"] = source.width;
  json["height"] = source.height;
  json["preview"] = source.preview;
  json["preview_placeholder"] = source.preview_placeholder;
  json["preview_error"] = source.preview_error ? Json(*source.preview_error) : Json(nullptr);
  json["minimized"] = source.minimized;
  json["icon"] = source.icon;
  return json;
}

std::string screen_title(const MonitorInfo& monitor) {
  // The title counts from 1 while the id keeps the 0-based index, so the entry titled "Экран 1"
  // has the id "screen:0".
  return fmt::format("Экран {} ({}×{}{})", monitor.index + 1, monitor.width, monitor.height,
                     monitor.primary ? ", основной" : "");
}

std::string listed_window_title(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  std::size_t scalars = 0;
  for (std::size_t i = 0; i < title.size();) {
    const auto lead = static_cast<unsigned char>(title[i]);
    // A scalar's length from its lead byte; stray continuation bytes count
    // as one each, so a cut never splits a well-formed character.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // A sequence cut off at the end of the title would reach past it: a final lone byte 0xE2
    // claims 3 bytes and is clamped to 1.
    length = std::min(length, title.size() - i);
    // Tested before the next character is copied, so a title of exactly 160 leaves the loop
    // without an ellipsis and the 161st triggers it.
    if (scalars == kMaxTitleChars) {
      out += "…";
      return out;
    }
    if (length == 1 && (lead == '\n' || lead == '\t' || lead == '\r')) {
      out += ' ';
    } else {
      out.append(title.substr(i, length));
    }
    ++scalars;
    i += length;
  }
  return out;
}

CaptureSource screen_record(const MonitorInfo& monitor) {
  CaptureSource source;
  source.id = screen_source_id(monitor.index);
  source.kind = "screen";
  source.title = screen_title(monitor);
  source.width = monitor.width;
  source.height = monitor.height;
  return source;
}

void sort_window_records(std::vector<CaptureSource>& records) {
  struct Keyed {
    std::string app;
    std::string title;
    CaptureSource record;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(records.size());
  for (CaptureSource& r : records) {
    // Braced initialisers run left to right, so both keys are read before the record is moved
    // away.
    keyed.push_back({unicode_lower(r.app_name), unicode_lower(r.title), std::move(r)});
  }
  std::ranges::stable_sort(keyed, [](const Keyed& a, const Keyed& b) {
    // The id is compared as text, which puts "window:10" ahead of "window:9".
    return std::tie(a.app, a.title, a.record.id) < std::tie(b.app, b.title, b.record.id);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = std::move(keyed[i].record);
}

}  // namespace hx
