// The two screens a program shows instead of its work, the same way in both
// programs: the usage screen and the version line. Both are results, on the
// result stream (Console::writeResult), and end the run with their status.
#pragma once

#include <span>
#include <string_view>

#include "console/console.h"

namespace console {

// True for the arguments that ask for the usage screen: "/?", "--help", "-h".
bool asksForUsage(std::string_view arg);
// True for the argument that asks for the version line: "--version".
bool asksForVersion(std::string_view arg);

// Writes `lines`, then the line that every usage screen ends with, `indent`
// and the contact: "Kontakt: README.md, Abschnitt Contact", followed by
// " (PATH)" with the README where this program's build or installation put
// it when there is one there. Returns 0, or platform::ExitNotDone when a line
// could not be written whole.
int showUsage(Console& console, std::span<const std::string_view> lines, std::string_view indent = {});

// Writes the version line, `program` and the build's version ("squox 3.0").
// Returns 0, or platform::ExitNotDone when it could not be written whole.
int showVersion(Console& console, std::string_view program);

}  // namespace console
