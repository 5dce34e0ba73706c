#pragma once

// One listing of everything that can be shared: screens first, then windows
// with their previews and, for minimized ones, their application icons.

#include <cstdint>
#include <vector>

#include "capture_sources/capture_source.h"
#include "capture_sources/icon_cache.h"
#include "capture_sources/source_platform.h"
#include "core/json.h"

namespace hx {

inline constexpr const char* kMinimizedNote = "источник свёрнут — изображение появится после разворота окна";
inline constexpr const char* kNoSourcesError = "не найдено ни одного источника демонстрации";
inline constexpr const char* kListingJobFailureFormat = "не удалось получить список источников: {}";

// The records in list order, or the listing's error.
std::expected<std::vector<CaptureSource>, std::string> list_capture_source_records(SourcePlatform& platform,
                                                                                   IconCache& icons);

// The command's answer: the records as a JSON array.
CommandResult list_capture_sources(SourcePlatform& platform, IconCache& icons);

// The application icon for a minimized window of process `pid` and class
// `window_class`, through the cache.
IconResult fetch_app_icon(SourcePlatform& platform, IconCache& icons, std::int64_t handle, std::uint32_t pid,
                          const std::string& window_class);

}  // namespace hx
