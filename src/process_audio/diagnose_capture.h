#pragma once

// The capture self-test: records a few seconds in one of the three modes
// into memory, independent of the live capture, writes the recording as a
// WAV file, measures it and answers the report. Runs on the calling thread
// (the command's blocking job); two may run at once.

#include "core/json.h"
#include "process_audio/diagnose_plan.h"

namespace hx {

CommandResult diagnose_system_capture(const DiagnoseRequest& request);

}  // namespace hx
