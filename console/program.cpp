/*
 * Runs a program body and turns its result, or one of the exceptions caught here, into an exit
 * status. The console lives inside the try block, so it is closed before a handler reports
 * anything. The guard stands outside and still holds then.
 */
#include "console/program.h"

#include <unistd.h>
#include <cstdio>
#include <new>

#include "platform/descriptor_output.h"
#include "platform/dos_error.h"
#include "platform/process.h"

namespace platform {

int reportFatalError(const DosError& error) {
  // On a terminal a line ends as the console's lines do, and a name cannot
  // send it commands.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const std::string lines = lineFor(fatalReportText(error.code(), error.where()), terminal) +
                            lineFor(reasonText(error.code(), error.path()), terminal);
  // The report bypasses stdio, so buffered text must go out first or it would appear after the
  // report.
  std::fflush(stdout);
  std::fflush(stderr);
  writeFully(STDERR_FILENO, lines.data(), lines.size());
  return error.code();
}

int runProgram(int argc, char** argv, const ProgramBody& body) {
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
