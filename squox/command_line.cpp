#include "squox/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>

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
    " Laufwerk: ein Buchstabe, oder ein Verzeichnis, wenn ein / darin steht",
    "           (./daten, /media/usb).",
    " -0, --null: jeden Fund als Pfad mit einem NUL-Byte dahinter ausgeben,",
    "           ohne Pause; die Zahl der Funde steht auf der Fehlerausgabe.",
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

namespace {

bool isNulOption(const std::string& arg) { return arg == "-0" || arg == "--null"; }

// Walks `root` and lists its hits, then the count line; `unreadable` is the
// message when the root cannot be read.
int scanRoot(ScanState& state, console::Console& console, const std::string& root, const std::string& unreadable) {
  try {
    TreeWalk walk(root, walkThreads());
    if (!walk.rootReadable()) {
      console.writeMessage(unreadable);
      return platform::ExitNotDone;
    }
    scanDirectory(state, console, walk);
    const std::string count = "Es wurden " + std::to_string(state.hitCount) + " Stück(e) gefunden";
    if (state.nulEnded) {
      console.writeMessage(count);
    } else if (!console.writeResult(count)) {
      throw listNotWritten();
    }
  } catch (const ListNotWritten& failure) {
    // A reader that has read enough and closed the pipe (squox | head) ends
    // the list as it ends any listing tool's: quietly.
    if (failure.readerGone) return 0;
    console.writeMessage("Die Liste kann nicht geschrieben werden");
    return platform::ExitNotDone;
  }
  return 0;
}

}  // namespace

int runCommandLine(ScanState& state, console::Console& console, const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "/?" || args[0] == "--help" || args[0] == "-h")) {
    for (std::string_view line : UsageScreen) {
      if (!console.writeResult(line)) return platform::ExitNotDone;
    }
    // The README where this program's build or installation put it.
    const std::string readme = platform::readmePath();
    return console.writeResult(" Kontakt: README.md, Abschnitt Contact" +
                               (readme.empty() ? "" : " (" + readme + ")"))
               ? 0
               : platform::ExitNotDone;
  }
  if (!args.empty() && args[0] == "--version") return console.writeResult(VersionLine) ? 0 : platform::ExitNotDone;
  std::vector<std::string> rest;
  for (const std::string& arg : args) {
    if (isNulOption(arg)) state.nulEnded = true;
    else rest.push_back(arg);
  }
  if (rest.empty()) {
    console.writeMessage("Erforderlicher Parameter fehlt");
    return platform::ExitNotDone;
  }
  state.hitCount = 0;
  state.pageCount = 0;
  const std::string& drive = rest[0];
  // A '/' makes the argument a directory of the host: no letter holds one.
  // "/?" was the usage screen above.
  if (drive.find('/') != std::string::npos) {
    if (!platform::statusOf(drive).directory) {
      console.writeMessage("Verzeichnis " + drive + " nicht vorhanden");
      return platform::ExitNotDone;
    }
    return scanRoot(state, console, drive, "Verzeichnis " + drive + " kann nicht gelesen werden");
  }
  if (characterCount(drive) > 1) {
    console.writeMessage("Laufwerksbuchstaben sind meisten einstelig");
    return platform::ExitNotDone;
  }
  const std::optional<std::string> root = platform::driveDirectory(drive);
  if (!root) {
    console.writeMessage("Laufwerk " + drive + " nicht vorhanden");
    return platform::ExitNotDone;
  }
  if (!platform::statusOf(*root).directory) {
    console.writeMessage("Laufwerk " + drive + " nicht vorhanden: " + *root);
    return platform::ExitNotDone;
  }
  return scanRoot(state, console, *root, "Laufwerk " + drive + " kann nicht gelesen werden: " + *root);
}

}  // namespace squox
