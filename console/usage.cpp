/*
 * Recognises the arguments that ask for the usage screen or the version and writes the answer line
 * by line, giving up with ExitNotDone at the first line that fails.
 */
#include "console/usage.h"

#include <string>

#include "platform/documents.h"
#include "platform/process.h"

#ifndef QUOX_VERSION
#error "The version comes from the build (console/CMakeLists.txt)."
#endif

namespace console {

bool asksForUsage(std::string_view arg) { return arg == "/?" || arg == "--help" || arg == "-h"; }

bool asksForVersion(std::string_view arg) { return arg == "--version"; }

int showUsage(Console& console, std::span<const std::string_view> lines, std::string_view indent) {
  for (const std::string_view line : lines) {
    if (!console.writeResult(line)) return platform::ExitNotDone;
  }
  const std::string readme = platform::readmePath();
  std::string contact(indent);
  contact += "Kontakt: README.md, Abschnitt Contact";
  // With an empty path the line ends after the section name, without empty brackets.
  if (!readme.empty()) contact += " (" + readme + ")";
  return console.writeResult(contact) ? 0 : platform::ExitNotDone;
}

int showVersion(Console& console, std::string_view program) {
  std::string line(program);
  // The two literals are joined at compile time, so QUOX_VERSION must be defined as a quoted
  // string.
  line += " " QUOX_VERSION;
  return console.writeResult(line) ? 0 : platform::ExitNotDone;
}

}  // namespace console
