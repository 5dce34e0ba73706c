// A process that stays until the test ends it: the owner of an audio
// session the stand-in lists, under whatever file name the test copied it to.

#include <windows.h>

int main() {
  Sleep(INFINITE);
  return 0;
}
