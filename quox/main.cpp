// quox: encodes a file under a password, and decodes it back.
#include "console/program.h"
#include "platform/process.h"
#include "quox/command_line.h"
#include "quox/password.h"
#include "quox/run_state.h"

int main(int argc, char** argv) {
  // Before anything is typed: no core file, no debugger may read the password.
  platform::protectProcessMemory();
  static quox::RunState state;  // one record for the run, about 540 KB
  return console::runProgram(argc, argv, [](console::Console& console, const std::vector<std::string>& args) {
    const quox::SecretsGuard secrets(state);
    return quox::runCommandLine(state, console, args);
  });
}
