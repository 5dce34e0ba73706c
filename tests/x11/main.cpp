#include <gtest/gtest.h>

#include "platform/gtk/x11_display.h"

// Xvfb resets itself whenever its last client leaves, and for a moment after
// that refuses connections and forgets its keyboard settings. One connection
// held for the whole run keeps the server as the tests left it.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto keeper = hx::gtk::open_display();
  return RUN_ALL_TESTS();
}
