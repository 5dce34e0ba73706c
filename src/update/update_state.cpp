/*
 * Holds what the check, the download and the restart hand to each other, each slot under its own
 * lock. Taking a value also empties its slot, so when two callers race for it only one gets it. No
 * lock spans two slots or a slot and the busy mark, so callers must order those steps themselves.
 */
#include "update/update_state.h"

namespace hx::update {

void UpdateState::set_available(Update update) {
  std::lock_guard lock(available_mutex_);
  available_ = std::move(update);
}

std::optional<Update> UpdateState::take_available() {
  std::lock_guard lock(available_mutex_);
  return std::exchange(available_, std::nullopt);
}

void UpdateState::clear_available() {
  std::lock_guard lock(available_mutex_);
  available_.reset();
}

void UpdateState::set_task(std::shared_ptr<DownloadTask> task) {
  std::lock_guard lock(task_mutex_);
  task_ = std::move(task);
}

std::shared_ptr<DownloadTask> UpdateState::take_task() {
  std::lock_guard lock(task_mutex_);
  return std::exchange(task_, nullptr);
}

void UpdateState::set_package(Package package) {
  std::lock_guard lock(package_mutex_);
  package_ = std::move(package);
}

std::optional<Package> UpdateState::take_package() {
  std::lock_guard lock(package_mutex_);
  return std::exchange(package_, std::nullopt);
}

void UpdateState::clear_package() {
  std::lock_guard lock(package_mutex_);
  package_.reset();
}

// Returns a copy made under the lock, which stays valid when the package is taken or replaced.
std::optional<std::string> UpdateState::package_version() const {
  std::lock_guard lock(package_mutex_);
  if (!package_) return std::nullopt;
  return package_->update.version;
}

// exchange returns the old value: false means this caller set the mark, true means it was already
// set.
bool UpdateState::try_mark_busy() { return !busy_.exchange(true); }

void UpdateState::clear_busy() { busy_.store(false); }

bool UpdateState::busy() const { return busy_.load(); }

}  // namespace hx::update
