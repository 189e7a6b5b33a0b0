#include "squox/command_line.h"

#include <optional>
#include <string_view>

#include "platform/directory.h"
#include "platform/documents.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/process.h"

namespace squox {

namespace {

#ifndef QUOX_VERSION
#error "The version comes from the build (squox/CMakeLists.txt)."
#endif
constexpr std::string_view VersionLine = "squox " QUOX_VERSION;

constexpr std::string_view UsageScreen[] = {
    "",
    " Dieses Programm sucht auf dem Laufwerk die Datein die mit dem",
    " Programm Quox verschlüselt sind.",
    "",
    " squox [Laufwerk]",
    "",
    " (C) 2026 Das quox-Team",
};

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts with `lead`, or 1 when `lead`
// starts none.
std::size_t sequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::size_t characterCount(std::string_view text) {
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
    if (at + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k) {
      if (!isContinuationByte(static_cast<unsigned char>(text[at + k]))) {
        length = 1;
        break;
      }
    }
    at += length;
    ++count;
  }
  return count;
}

int runCommandLine(ScanState& state, platform::Console& console, const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "/?" || args[0] == "--help" || args[0] == "-h")) {
    for (std::string_view line : UsageScreen) {
      if (!console.writeResult(line)) return platform::ExitNotDone;
    }
    // The README where this program's build or installation put it.
    const std::string readme = platform::readmePath();
    return console.writeResult(" Kontakt: README.md, Abschnitt Contact" + (readme.empty() ? "" : " (" + readme + ")"))
               ? 0
               : platform::ExitNotDone;
  }
  if (!args.empty() && args[0] == "--version") return console.writeResult(VersionLine) ? 0 : platform::ExitNotDone;
  if (args.empty()) {
    console.writeMessage("Erforderlicher Parameter fehlt");
    return platform::ExitNotDone;
  }
  const std::string& letter = args[0];
  state.hitCount = 0;
  state.pageCount = 0;
  if (characterCount(letter) > 1) {
    console.writeMessage("Laufwerksbuchstaben sind meisten einstelig");
    return platform::ExitNotDone;
  }
  const std::optional<std::string> root = platform::driveDirectory(letter);
  if (!root) {
    console.writeMessage("Laufwerk " + letter + " nicht vorhanden");
    return platform::ExitNotDone;
  }
  if (!platform::statusOf(*root).directory) {
    console.writeMessage("Laufwerk " + letter + " nicht vorhanden: " + *root);
    return platform::ExitNotDone;
  }
  try {
    platform::DirectoryWalk walk(*root, {.firstBytes = ProbeLength});
    scanDirectory(state, console, walk);
    if (!console.writeResult("Es wurden " + std::to_string(state.hitCount) + " Stück(e) gefunden"))
      throw ListNotWritten{};
  } catch (const ListNotWritten&) {
    console.writeMessage("Die Liste kann nicht geschrieben werden");
    return platform::ExitNotDone;
  }
  return 0;
}

}  // namespace squox
