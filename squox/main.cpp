// squox: lists every file on a drive that quox has encoded.
#include <new>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "squox/command_line.h"
#include "squox/scan.h"

int main(int argc, char** argv) {
  platform::RunGuard runGuard;
  squox::ScanState state;
  try {
    platform::Console console = platform::Console::openProcessConsole();
    state.discardKeys = console.keysFromTerminal();
    return squox::runCommandLine(state, console, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const platform::DosError& error) {
    return platform::reportFatalError(error);
  } catch (const std::bad_alloc&) {
    return platform::reportFatalError(platform::DosError(platform::dos::HeapOverflow, platform::site::Memory));
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  }
}
