#pragma once

// The process-wide update record shared by the check, the download and the
// restart. Each member has its own mutex and no two are ever held at once;
// the busy mark is an atomic flag.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "update/http.h"
#include "update/manifest.h"
#include "update/updater.h"

namespace hx::update {

// The handle of a download task: stopping it cancels its transfer at once.
struct DownloadTask {
  HttpCancel cancel;
};

class UpdateState {
 public:
  // The last update a check found.
  void set_available(Update update);
  std::optional<Update> take_available();
  void clear_available();

  // The running or last download task.
  void set_task(std::shared_ptr<DownloadTask> task);
  std::shared_ptr<DownloadTask> take_task();

  // The verified package waiting for the restart.
  void set_package(Package package);
  std::optional<Package> take_package();
  void clear_package();
  // The waiting package's version, or nothing.
  std::optional<std::string> package_version() const;

  // True when this call set the mark (no download was running).
  bool try_mark_busy();
  void clear_busy();
  bool busy() const;

 private:
  mutable std::mutex available_mutex_;
  std::optional<Update> available_;
  mutable std::mutex task_mutex_;
  std::shared_ptr<DownloadTask> task_;
  mutable std::mutex package_mutex_;
  std::optional<Package> package_;
  std::atomic<bool> busy_{false};
};

}  // namespace hx::update
