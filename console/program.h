// The one way a program of ours runs and ends. `body` runs with SIGXFSZ
// ignored (RunGuard) and the process console open; whatever way it ends, the
// console is closed and the terminal put back before the status is returned:
// - its return value;
// - a DosError: the fatal error report (reportFatalError) and its number;
// - no heap memory (std::bad_alloc): the report of error 203;
// - a ProgramExit from deep inside: its status;
// - a WorkNotDone from deep inside: its message, and ExitNotDone;
// - Interrupted (Ctrl-C at a prompt): the process ends by SIGINT
//   (endAsInterrupted), and only where that is ignored returns 130.
// SIGINT from outside, or typed while no key is read, ends the run through
// the exit hooks (exit_hooks.h) in the same way.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/dos_error.h"

namespace console {

using ProgramBody = std::function<int(Console& console, const std::vector<std::string>& args)>;

// Runs `body` on the arguments after the program name; returns the status.
int runProgram(int argc, char** argv, const ProgramBody& body);

// Writes the report line and the reason line to standard error (whatever the
// console is) and returns the exit status, which is the error number.
int reportFatalError(const platform::DosError& error);
// The report of error 203 (no heap memory), written without taking any;
// returns 203.
int reportOutOfMemory();

}  // namespace console
