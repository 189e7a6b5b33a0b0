// quox: encodes a file under a password, and decodes it back.
#include "platform/program.h"
#include "quox/command_line.h"
#include "quox/run_state.h"

int main(int argc, char** argv) {
  static quox::RunState state;  // one record for the run, about 540 KB
  return platform::runProgram(argc, argv, [](platform::Console& console, const std::vector<std::string>& args) {
    return quox::runCommandLine(state, console, args);
  });
}
