/*
 * Turns the body's result, or one of four exception types, into the exit status.
 */
#include "platform/program.h"

#include <new>

#include "platform/dos_error.h"
#include "platform/process.h"

namespace platform {

int runProgram(int argc, char** argv, const ProgramBody& body) {
  // Stands outside the try, so SIGXFSZ stays ignored in the handlers, while the console is already
  // destroyed when they run.
  RunGuard runGuard;
  try {
    Console console = Console::openProcessConsole();
    return body(console, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const DosError& error) {
    return reportFatalError(error);
  } catch (const std::bad_alloc&) {
    return reportFatalError(DosError(dos::HeapOverflow, site::Memory));
  } catch (const ProgramExit& exit) {
    return exit.status;
  } catch (const Interrupted&) {
    return endAsInterrupted();
  }
}

}  // namespace platform
