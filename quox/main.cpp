// quox: encodes a file under a password, and decodes it back.
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "quox/command_line.h"
#include "quox/run_state.h"

int main(int argc, char** argv) {
  platform::RunGuard runGuard;
  static quox::RunState state;  // one record for the run, about 540 KB
  try {
    platform::Console console = platform::Console::openProcessConsole();
    return quox::runCommandLine(state, console, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const platform::DosError& error) {
    return platform::reportFatalError(error);
  } catch (const std::bad_alloc&) {
    return platform::reportFatalError(
        platform::DosError(platform::dos::HeapOverflow, platform::site::Memory));
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  }
}
