#include "console/program.h"

#include <unistd.h>
#include <cstdio>
#include <new>

#include "platform/descriptor_output.h"
#include "platform/dos_error.h"
#include "platform/process.h"

namespace console {

int reportFatalError(const platform::DosError& error) {
  // On a terminal a line ends as the console's lines do, and a name cannot
  // send it commands.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const std::string lines = lineFor(platform::fatalReportText(error.code(), error.where()), terminal) +
                            lineFor(platform::reasonText(error.code(), error.path()), terminal);
  std::fflush(stdout);
  std::fflush(stderr);
  platform::writeFully(STDERR_FILENO, lines.data(), lines.size());
  return error.code();
}

int runProgram(int argc, char** argv, const ProgramBody& body) {
  platform::RunGuard runGuard;
  try {
    Console console = Console::openProcessConsole();
    return body(console, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const platform::DosError& error) {
    return reportFatalError(error);
  } catch (const std::bad_alloc&) {
    return reportFatalError(platform::DosError(platform::dos::HeapOverflow, platform::site::Memory));
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  } catch (const platform::Interrupted&) {
    return platform::endAsInterrupted();
  }
}

}  // namespace console
