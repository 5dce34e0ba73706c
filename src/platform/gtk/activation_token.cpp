/*
 * Keeps one token in a main-thread slot, hence no lock; a newer token replaces an unused one.
 */
#include "platform/gtk/activation_token.h"

#include <utility>

#include "core/crash.h"
#include "core/thread_name.h"

namespace hx::gtk {

namespace {

std::string& pending() {
  static std::string token;
  return token;
}

}  // namespace

void remember_activation_token(std::string token) {
  HX_CHECK(is_main_thread());
  pending() = std::move(token);
}

std::string take_activation_token() {
  HX_CHECK(is_main_thread());
  // Empties the slot, so a repeated call gets an empty string.
  return std::exchange(pending(), {});
}

}  // namespace hx::gtk
