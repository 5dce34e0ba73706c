/*
 * Holds one control pointer per thread; each scope saves the pointer it replaces, so nested scopes
 * must end in reverse order.
 */
#include "process_audio/query_stop.h"

namespace hx {

namespace {

thread_local AudioCaptureControl* current_control = nullptr;

}  // namespace

QueryStopScope::QueryStopScope(AudioCaptureControl& control) : previous_(current_control) {
  current_control = &control;
}

QueryStopScope::~QueryStopScope() { current_control = previous_; }

AudioCaptureControl* QueryStopScope::current() { return current_control; }

}  // namespace hx
