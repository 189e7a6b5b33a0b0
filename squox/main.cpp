// squox: lists every file on a drive that quox has encoded.
#include <csignal>

#include "console/program.h"
#include "squox/command_line.h"
#include "squox/scan.h"

int main(int argc, char** argv) {
  // A reader that closes the pipe early (squox | head) makes a write fail
  // with EPIPE, which ends the list quietly, instead of killing squox.
  std::signal(SIGPIPE, SIG_IGN);
  return console::runProgram(argc, argv, [](console::Console& console, const std::vector<std::string>& args) {
    squox::ScanState state;
    // Keys typed during the walk are thrown away, but not those of a pipe:
    // they are the Enters for the pauses.
    state.discardKeys = console.keysFromTerminal();
    return squox::runCommandLine(state, console, args);
  });
}
