// The one way a program of ours runs and ends. `body` runs with SIGINT and
// SIGXFSZ ignored (RunGuard) and the process console open; whatever way it
// ends, the console is closed and the terminal put back before the status
// is returned:
// - its return value;
// - a DosError: the fatal error report (reportFatalError) and its number;
// - no heap memory (std::bad_alloc): the report of error 203;
// - a ProgramExit from deep inside: its status.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

using ProgramBody = std::function<int(Console& console, const std::vector<std::string>& args)>;

// Runs `body` on the arguments after the program name; returns the status.
int runProgram(int argc, char** argv, const ProgramBody& body);

}  // namespace platform
