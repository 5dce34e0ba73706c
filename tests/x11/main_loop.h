#pragma once

#include <chrono>
#include <functional>

namespace hx::gtk::test {

// Runs the default main context until `done` holds or `max_iterations`
// iterations have passed; a periodic wake-up bounds every blocking
// iteration, so a missing event fails the test instead of hanging it.
bool run_until(const std::function<bool()>& done, int max_iterations = 200);

// Keeps the default main context running for `duration` while keys are held.
void run_for(std::chrono::milliseconds duration);

}  // namespace hx::gtk::test
