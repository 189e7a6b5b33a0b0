// The encode pipeline: source to encoded target.
#pragma once

#include "console/console.h"
#include "quox/run_state.h"

namespace quox {

// Encodes state.sourceName into state.targetName under a new password.
// Called once the command line is validated.
// REQUIRES: state.coding.keyDepth is 1 to 3750.
// Returns the exit status; a failed file operation throws platform::DosError.
int encodeFile(RunState& state, console::Console& console);

}  // namespace quox
