// The command line of squox: the usage screen, the two messages, and the
// scan of the drive that the first argument names.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "squox/scan.h"

namespace squox {

// Runs squox for the arguments after the program name and returns the exit
// status: 0, or platform::ExitNotDone after a message (a command line not
// understood, a drive that is not there, a list that could not be written).
// Arguments after the first are ignored.
int runCommandLine(ScanState& state, console::Console& console, const std::vector<std::string>& args);

// The number of characters in `text` as the user typed them: a UTF-8
// sequence is one character, any other byte one too.
std::size_t characterCount(std::string_view text);

}  // namespace squox
