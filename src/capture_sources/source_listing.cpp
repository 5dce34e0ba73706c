/*
 * Builds the list of screens and windows, gives each record a picture or a reason for having none,
 * and logs a summary. Screens come first; windows are then collected, filtered, turned into
 * records and sorted, and only after that get previews or, when minimized, application icons
 * through the shared cache. A failed picture becomes a note on its record and a log line, and the
 * record stays. The listing fails only when it ends up with no records at all. System access goes
 * through SourcePlatform, so the logic here stays the same on each system.
 */
#include "capture_sources/source_listing.h"

#include <fmt/format.h>

#include "capture_sources/source_id.h"
#include "capture_sources/window_rules.h"
#include "core/log.h"
#include "core/log_text.h"
#include "core/unicode_space.h"
#include "core/utf8_text.h"
#include "imaging/data_url.h"
#include "imaging/image_encoder.h"

namespace hx {

namespace {

// Tallies for the summary line. Previews and icons count successes, while minimized counts every
// minimized window, so minimized minus icons is the number of failed icons.
struct Counts {
  std::size_t previews = 0;
  std::size_t minimized = 0;
  std::size_t icons = 0;
};

// The preview must hold a value, since it is dereferenced unchecked. preview_error is assigned on
// success too: it carries the note of a picture that needs explaining, such as an all-black one,
// and is empty otherwise.
void apply_preview(CaptureSource& record, const std::expected<Preview, std::string>& preview) {
  record.preview = preview->data_url;
  record.preview_placeholder = false;
  record.preview_error = preview->note;
}

std::expected<Preview, std::string> preview_of(const std::expected<BgraImage, std::string>& image) {
  if (!image) return std::unexpected(image.error());
  auto preview = make_preview(image->pixels, image->width, image->height);
  // A note from make_preview wins; the remark on how the picture was taken fills in only when
  // there is none.
  if (preview && !preview->note) preview->note = image->note;
  return preview;
}

void add_screen_preview(SourcePlatform& platform, const MonitorInfo& monitor, CaptureSource& record, Counts& counts) {
  auto preview = preview_of(platform.capture_screen(monitor));
  if (!preview) {
    log_line(fmt::format("[capture-sources] превью экрана {} не снято: {}", record.title, log_text(preview.error())));
    record.preview_error = preview.error();
    return;
  }
  apply_preview(record, preview);
  ++counts.previews;
}

// Runs inside IconCache::get_or_extract with the cache locked, so it must not use the cache, and a
// slow extraction holds up other lookups. Whatever error it returns is cached as well.
IconResult extract_icon(SourcePlatform& platform, std::int64_t handle, const std::string& path) {
  if (!platform.file_exists(path)) return std::unexpected(fmt::format("файл приложения не найден: {}", path));
  auto icon = platform.icon_pixels(handle, path);
  if (!icon) return std::unexpected(icon.error());
  // Has to come before the encoding, so that the encoder gets the corrected alpha.
  make_opaque_if_alpha_unused(icon->pixels);
  auto png = encode_bgra(icon->pixels, icon->width, icon->height, icon_options());
  if (!png) return std::unexpected(png.error());
  return data_url("image/png", *png);
}

void add_minimized_icon(SourcePlatform& platform, IconCache& icons, std::int64_t handle, CaptureSource& record,
                        Counts& counts) {
  ++counts.minimized;
  auto icon = fetch_app_icon(platform, icons, handle, record.pid, record.window_class);
  if (!icon) {
    log_line(fmt::format("[capture-sources] иконка приложения для свёрнутого окна «{}» не получена: {}",
                         log_text(record.title), log_text(icon.error())));
    record.preview_error = fmt::format("{}. Иконку приложения получить не удалось: {}", kMinimizedNote, icon.error());
    return;
  }
  record.icon = std::move(*icon);
  // Set on success as well, to say why the record has an icon and no preview.
  record.preview_error = kMinimizedNote;
  ++counts.icons;
}

// The record's own identifier read back, as the share will read it.
std::optional<std::int64_t> window_handle_of(const CaptureSource& record) {
  auto id = parse_source_id(record.id);
  if (!id || !std::holds_alternative<WindowSource>(*id)) return std::nullopt;
  return std::get<WindowSource>(*id).handle;
}

void add_window_preview(SourcePlatform& platform, CaptureSource& record, Counts& counts) {
  // Starts as the error for an identifier that does not parse, so that case and a failed capture
  // share the handling below.
  std::expected<Preview, std::string> preview = std::unexpected("не удалось разобрать идентификатор окна");
  if (auto handle = window_handle_of(record)) {
    preview = preview_of(platform.capture_window(*handle, record.width, record.height));
  }
  if (!preview) {
    log_line(fmt::format("[capture-sources] превью окна «{}» не снято: {}", log_text(record.title),
                         log_text(preview.error())));
    record.preview_error = preview.error();
    return;
  }
  apply_preview(record, preview);
  ++counts.previews;
}

}  // namespace

// Finds the executable behind a process and asks the cache for its icon. Failures before the cache
// lookup (no PID, no path, an empty path) are not cached and are found anew on each listing.
IconResult fetch_app_icon(SourcePlatform& platform, IconCache& icons, std::int64_t handle, std::uint32_t pid,
                          const std::string& window_class) {
  if (pid == 0) return std::unexpected("у источника не известен процесс (PID 0) — иконку взять неоткуда");
  auto path = platform.image_file_path(pid);
  if (!path) return std::unexpected(fmt::format("не удалось получить путь к файлу приложения (PID {})", pid));
  const std::string key(trim_unicode_white_space(*path));
  if (key.empty()) return std::unexpected("пустой путь к исполняемому файлу — иконку взять неоткуда");
  // When icons come from the windows, the class is part of the key and a failure is tied to the
  // handle. Otherwise both are left blank, so the windows of one executable share one entry and
  // one failure: classes A and B make two entries in the first case and one in the second.
  const bool per_window = platform.icons_from_windows();
  // Capturing by reference is enough, because get_or_extract runs the callback before it returns
  // and does not keep it.
  return icons.get_or_extract({key, per_window ? window_class : std::string()}, per_window ? handle : 0,
                              [&] { return extract_icon(platform, handle, key); });
}

std::expected<std::vector<CaptureSource>, std::string> list_capture_source_records(SourcePlatform& platform,
                                                                                   IconCache& icons) {
  const ProcessTree own_tree = platform.own_process_tree();
  Counts counts;

  std::vector<CaptureSource> records;
  for (const MonitorInfo& monitor : platform.monitors()) {
    CaptureSource record = screen_record(monitor);
    add_screen_preview(platform, monitor, record, counts);
    records.push_back(std::move(record));
  }
  const std::size_t screens = records.size();

  WindowEnumeration enumeration = platform.windows();
  // Not fatal: the windows handed over with the failure are still listed, and so are the screens.
  if (enumeration.failure) {
    log_line(fmt::format("[capture-sources] {} не отработал: {}", enumeration.failure->call,
                         enumeration.failure->error));
  }
  // The limit applies to windows as enumerated, before filtering, so windows that are filtered out
  // later use up places too.
  if (enumeration.windows.size() > kMaxCollectedWindows) enumeration.windows.resize(kMaxCollectedWindows);
  // Titles and class names come from other programs: only so much of them
  // is kept, whatever the system handed over.
  for (WindowInfo& window : enumeration.windows) {
    window.title = bounded_text(window.title, kMaxReadTitleChars);
    window.class_name = bounded_text(window.class_name, kMaxClassNameChars);
  }
  FilteredWindows filtered = filter_windows_logged(std::move(enumeration.windows), own_tree);

  std::vector<CaptureSource> windows;
  windows.reserve(filtered.kept.size());
  for (const WindowInfo& info : filtered.kept) {
    CaptureSource record;
    record.id = window_source_id(info.handle);
    record.kind = "window";
    record.title = listed_window_title(info.title);
    if (info.pid != 0) {
      // Without a path the record simply keeps its default app_name; the window is still listed.
      if (auto path = platform.image_file_path(info.pid)) record.app_name = to_valid_utf8(file_name_of(*path));
    }
    record.pid = info.pid;
    record.width = info.width;
    record.height = info.height;
    record.minimized = info.minimized;
    record.window_class = info.class_name;
    windows.push_back(std::move(record));
  }
  // Must precede the picture loop, because the preview budget goes to the first records in this
  // order.
  sort_window_records(windows);

  // Counts attempts, not successes, so failing captures cannot stretch the listing. Minimized
  // windows use none of it: with a budget of 2 and windows A, B (minimized), C and D, captures are
  // tried for A and C, and D gets the note.
  std::size_t budget = kWindowPreviewBudget;
  for (CaptureSource& record : windows) {
    if (record.minimized) {
      // The icon is looked up by PID, so an identifier that does not parse passes handle 0 and
      // does not end the attempt.
      add_minimized_icon(platform, icons, window_handle_of(record).value_or(0), record, counts);
    } else if (budget > 0) {
      --budget;
      add_window_preview(platform, record, counts);
    } else {
      record.preview_error =
          fmt::format("превью не снято: в списке больше {} окон, картинки показываются для первых", kWindowPreviewBudget);
    }
  }

  const std::size_t window_count = windows.size();
  for (CaptureSource& record : windows) records.push_back(std::move(record));
  if (records.empty()) return std::unexpected(kNoSourcesError);

  // Read after the picture loop, so the figures include this listing's work. They are totals of
  // the cache since it was created, and extractions include failed ones.
  const IconCache::Counts cache = icons.counts();
  log_line(fmt::format("[capture-sources] источников: {} (экранов {}, окон {}, с превью {}, свёрнутых {} — из них с "
                       "иконкой {}; иконок в кэше {}, извлечений {})",
                       records.size(), screens, window_count, counts.previews, counts.minimized, counts.icons,
                       cache.entries, cache.extractions));
  return records;
}

// Wraps the records as a JSON array in list order; the only error is the one for an empty list.
CommandResult list_capture_sources(SourcePlatform& platform, IconCache& icons) {
  auto records = list_capture_source_records(platform, icons);
  if (!records) return std::unexpected(records.error());
  Json array = Json::array();
  for (const CaptureSource& record : *records) array.push_back(to_json(record));
  return array;
}

}  // namespace hx
