// libarchive, opened when an update package turns out to be a ZIP archive:
// the functions the installer uses, hidden, forwarding to the library's
// own (see core/lazy_library_linux.h). archive_read_new answers null when
// the library cannot be opened, which the installer reports.

#pragma GCC visibility push(hidden)
#include <archive.h>
#include <archive_entry.h>
#pragma GCC visibility pop

#include "core/lazy_library_linux.h"

namespace {
constinit hx::LazyLibrary archive_library("libarchive.so.13");
}  // namespace

extern "C" {

struct archive* archive_read_new() {
  if (!archive_library.available()) return nullptr;
  return archive_library.call<&archive_read_new>("archive_read_new");
}

int archive_read_free(struct archive* a) { return archive_library.call<&archive_read_free>("archive_read_free", a); }

int archive_read_support_format_zip(struct archive* a) {
  return archive_library.call<&archive_read_support_format_zip>("archive_read_support_format_zip", a);
}

int archive_read_open_memory(struct archive* a, const void* buffer, size_t size) {
  return archive_library.call<&archive_read_open_memory>("archive_read_open_memory", a, buffer, size);
}

int archive_read_next_header(struct archive* a, struct archive_entry** entry) {
  return archive_library.call<&archive_read_next_header>("archive_read_next_header", a, entry);
}

la_ssize_t archive_read_data(struct archive* a, void* buffer, size_t size) {
  return archive_library.call<&archive_read_data>("archive_read_data", a, buffer, size);
}

const char* archive_error_string(struct archive* a) {
  return archive_library.call<&archive_error_string>("archive_error_string", a);
}

__LA_MODE_T archive_entry_filetype(struct archive_entry* entry) {
  return archive_library.call<&archive_entry_filetype>("archive_entry_filetype", entry);
}

la_int64_t archive_entry_size(struct archive_entry* entry) {
  return archive_library.call<&archive_entry_size>("archive_entry_size", entry);
}

int archive_entry_size_is_set(struct archive_entry* entry) {
  return archive_library.call<&archive_entry_size_is_set>("archive_entry_size_is_set", entry);
}

}  // extern "C"
