#include "console/program.h"

#include <unistd.h>
#include <cstdio>
#include <new>
#include <optional>

#include "platform/descriptor_output.h"
#include "platform/dos_error.h"
#include "platform/process.h"

namespace console {

int reportFatalError(const platform::DosError& error) {
  // On a terminal a line ends as the console's lines do, and a name cannot
  // send it commands.
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  const std::string lines = lineFor(platform::fatalReportText(error.code(), error.where()), terminal) +
                            lineFor(platform::reasonText(error), terminal);
  std::fflush(stdout);
  std::fflush(stderr);
  platform::writeFully(STDERR_FILENO, lines.data(), lines.size());
  return error.code();
}

// The report of error 203 without a byte of heap: the memory is gone, and
// neither the error object nor its lines may need any.
int reportOutOfMemory() {
  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  static constexpr char Report[] = "Runtime error 203 at 0021:4800.";
  static constexpr char Reason[] = "Zu wenig Arbeitsspeicher";
  const char* end = terminal ? "\r\n" : "\n";
  std::fflush(stdout);
  std::fflush(stderr);
  platform::writeFully(STDERR_FILENO, Report, sizeof Report - 1);
  platform::writeFully(STDERR_FILENO, end, terminal ? 2 : 1);
  platform::writeFully(STDERR_FILENO, Reason, sizeof Reason - 1);
  platform::writeFully(STDERR_FILENO, end, terminal ? 2 : 1);
  return platform::dos::HeapOverflow;
}

int runProgram(int argc, char** argv, const ProgramBody& body) {
  platform::RunGuard runGuard;
  // Outside the try, so that a run stopped with a message can still say it;
  // every other way out closes it first, so that the terminal is put back
  // before the report is written.
  std::optional<Console> console;
  try {
    console.emplace(Console::openProcessConsole());
    return body(*console, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const platform::WorkNotDone& stop) {
    if (console) console->writeMessage(stop.message);
    return platform::ExitNotDone;
  } catch (const platform::DosError& error) {
    console.reset();
    return reportFatalError(error);
  } catch (const std::bad_alloc&) {
    console.reset();
    return reportOutOfMemory();
  } catch (const platform::ProgramExit& exit) {
    return exit.status;
  } catch (const platform::Interrupted&) {
    console.reset();
    return platform::endAsInterrupted();
  }
}

}  // namespace console
