// The decode pipeline: encoded source back to the file that was encoded.
#pragma once

#include "console/console.h"
#include "quox/run_state.h"

namespace quox {

// Decodes state.sourceName into state.targetName.
// Called once the command line is validated.
// Returns the exit status; a failed file operation throws platform::DosError.
int decodeFile(RunState& state, console::Console& console);

}  // namespace quox
