#include "squox/command_line.h"

#include <optional>
#include <string_view>

#include "console/usage.h"
#include "platform/drive.h"
#include "platform/file.h"
#include "platform/process.h"

namespace squox {

namespace {

constexpr std::string_view UsageScreen[] = {
    "",
    " Dieses Programm sucht auf dem Laufwerk die Datein die mit dem",
    " Programm Quox verschlüselt sind.",
    "",
    " squox [Laufwerk]",
    "",
    " Laufwerk: ein Buchstabe, oder ein Verzeichnis (./daten, /media/usb, ., ..);",
    "           mehrere werden nacheinander durchsucht.",
    " -0, --null: jeden Fund als Pfad mit einem NUL-Byte dahinter ausgeben,",
    "           ohne Pause; die Zahl der Funde steht auf der Fehlerausgabe.",
    " --: das Ende der Optionen (squox -- -0/ durchsucht das Verzeichnis -0).",
    "",
    " (C) 2026 Das quox-Team",
};

bool isContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts with `lead`, or 1 when `lead`
// starts none.
std::size_t sequenceLength(unsigned char lead) {
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 would pass U+10FFFF, so
  // each of these counts as a single byte.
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
    // A sequence cut short by the end of the text counts its lead byte alone; this also keeps the
    // loop below inside the text.
    if (at + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k) {
      if (!isContinuationByte(static_cast<unsigned char>(text[at + k]))) {
        // Only the lead byte is consumed, so the bytes after it are judged afresh: 0xC3 followed
        // by 'a' gives 2.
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

// What an argument names: the directory to walk and what to say when its
// entries cannot be read, or the message that says why there is none.
struct Root {
  std::string directory;  // empty when there is none
  std::string message;    // no directory, or one that cannot be read
};

// One letter is a drive letter, whatever else it may name. Any other
// argument that names an existing directory (a '/' in it, ".", "..",
// "daten") is a directory of the host; one with a '/' that does not is a
// missing directory, one of more characters too long for a letter, and
// anything else (one character that is no letter) a drive that is not there.
Root rootOf(const std::string& arg) {
  if (const std::optional<std::string> drive = platform::driveDirectory(arg)) {
    if (!platform::statusOf(*drive).directory) return {{}, "Laufwerk " + arg + " nicht vorhanden: " + *drive};
    return {*drive, "Laufwerk " + arg + " kann nicht gelesen werden: " + *drive};
  }
  if (platform::statusOf(arg).directory) return {arg, "Verzeichnis " + arg + " kann nicht gelesen werden"};
  if (arg.find('/') != std::string::npos) return {{}, "Verzeichnis " + arg + " nicht vorhanden"};
  if (characterCount(arg) > 1) return {{}, "Laufwerksbuchstaben sind meisten einstelig"};
  return {{}, "Laufwerk " + arg + " nicht vorhanden"};
}

// The count line, after the hits of every root walked.
void writeCount(const ScanState& state, console::Console& console) {
  const std::string count = "Es wurden " + std::to_string(state.hitCount) + " Stück(e) gefunden";
  if (state.nulEnded) {
    console.writeMessage(count);
  } else if (!console.writeResult(count)) {
    throw listNotWritten();
  }
}

}  // namespace

int runCommandLine(ScanState& state, console::Console& console, const std::vector<std::string>& args) {
  if (!args.empty() && console::asksForUsage(args[0])) return console::showUsage(console, UsageScreen, " ");
  if (!args.empty() && console::asksForVersion(args[0])) return console::showVersion(console, "squox");
  // Options anywhere before "--"; every argument after it names a root.
  std::vector<std::string> roots;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && isNulOption(arg)) {
      state.nulEnded = true;
    } else {
      roots.push_back(arg);
    }
  }
  if (roots.empty()) {
    console.writeMessage("Erforderlicher Parameter fehlt");
    return platform::ExitNotDone;
  }
  state.hitCount = 0;
  state.pageCount = 0;
  // From here on Ctrl-C at the terminal ends the run, as at a shell: during
  // the walk as the signal, at a pause as the key.
  console.setSignalKeys(true);
  int status = 0;
  bool walked = false;
  try {
    // One after the other, in the order given; one that is not there or
    // cannot be read is said in its turn, and the others are walked all the same.
    for (const std::string& arg : roots) {
      const Root root = rootOf(arg);
      if (root.directory.empty()) {
        console.writeMessage(root.message);
        status = platform::ExitNotDone;
        continue;
      }
      TreeWalk walk(root.directory, walkThreads(root.directory));
      if (!walk.rootReadable()) {
        console.writeMessage(root.message);
        status = platform::ExitNotDone;
        continue;
      }
      walked = true;
      scanDirectory(state, console, walk);
    }
    if (walked) writeCount(state, console);
  } catch (const ListNotWritten& failure) {
    // A reader that has read enough and closed the pipe (squox | head) ends
    // the list as it ends any listing tool's: quietly.
    if (failure.readerGone) return 0;
    console.writeMessage("Die Liste kann nicht geschrieben werden");
    return platform::ExitNotDone;
  }
  return status;
}

}  // namespace squox
