// The command line of squox: the usage screen, the version line, the
// options, and the walks of the drives and directories that the other
// arguments name, one after the other, with one count line for all.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "squox/scan.h"

namespace squox {

// Runs squox for the arguments after the program name and returns the exit
// status: 0, or platform::ExitNotDone after a message (a command line not
// understood, a drive or directory that is not there or cannot be read, a
// list that could not be written). A root that is not there is said in its
// turn and the others are walked all the same; the status tells at the end.
int runCommandLine(ScanState& state, console::Console& console, const std::vector<std::string>& args);

// The number of characters in `text` as the user typed them: a UTF-8
// sequence is one character, any other byte one too.
std::size_t characterCount(std::string_view text);

}  // namespace squox
