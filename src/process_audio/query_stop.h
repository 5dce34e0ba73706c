#pragma once

// A capture's stop reaches the sound-server queries its thread makes before
// capturing (the look at the sessions), so a stop, which waits on the
// calling thread, is not held for the server's time-out. While a scope
// lives, the queries of the calling thread end early once the control says
// stop (and are woken by it); elsewhere they run to their time-out.

#include "process_audio/audio_capture.h"

namespace hx {

class QueryStopScope {
 public:
  explicit QueryStopScope(AudioCaptureControl& control);
  ~QueryStopScope();
  QueryStopScope(const QueryStopScope&) = delete;
  QueryStopScope& operator=(const QueryStopScope&) = delete;

  // The calling thread's control, or none.
  static AudioCaptureControl* current();

 private:
  AudioCaptureControl* previous_;
};

}  // namespace hx
