#include "squox/scan.h"
#include "platform/assert.h"

#include <algorithm>
#include <string>

#include "squox/signature.h"

namespace squox {

namespace {

constexpr int EnterKey = 13;

bool isDotName(std::string_view name) { return name == "." || name == ".."; }

// Waits for Enter and throws every other key away. A function or cursor key
// comes as 0 and its scan code, which is dropped with it so that it cannot
// pass for Enter. At the end of the input there is no one to wait for.
void waitForEnter(platform::Console& console) {
  for (;;) {
    const int key = console.readKey();
    if (key == EnterKey || key == platform::Console::EndOfInput) return;
    if (key == 0 && console.readKey() == platform::Console::EndOfInput) return;
  }
}

}  // namespace

namespace {

// Lists one hit on the result stream. Names on the drive are anybody's: on
// a terminal the console shows their control characters as '?', so that they
// cannot be obeyed as commands. The pause is for a reader: only when the list
// goes to the terminal.
void listHit(ScanState& state, platform::Console& console, const std::string& path,
             std::string_view name) {
  std::string where = path;
  where += name;
  if (!console.writeResult("Ist in " + where)) throw ListNotWritten{};
  ++state.hitCount;
  ++state.pageCount;
  if (state.pageCount == PageLength) {
    if (console.resultsOnTerminal()) {
      console.writeLine("Weiter mit ENTER");
      waitForEnter(console);
    }
    state.pageCount = 0;
  }
}

}  // namespace

bool isEncodedStart(const std::uint8_t* probe, std::size_t length) {
  if (length < ProbeLength) return false;
  return std::all_of(probe, probe + SignatureLength,
                     [](std::uint8_t byte) { return byte == SignatureByte; }) &&
         probe[SignatureLength] != SignatureByte;
}

namespace {

// The status line of the walk, once it has lasted half a second, at most
// ten times a second, and only for a reader at the terminal.
void showWalk(ScanState& state, platform::Console& console, const platform::DirectoryWalk& walk) {
  using namespace std::chrono_literals;
  if (!console.resultsOnTerminal()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - state.started < 500ms || now - state.statusDrawn < 100ms) return;
  state.statusDrawn = now;
  console.showStatus(std::to_string(state.directoriesSeen) + " Verzeichnisse, " +
                     std::to_string(state.filesSeen) + " Dateien: " + walk.path());
}

}  // namespace

void scanDirectory(ScanState& state, platform::Console& console, platform::DirectoryWalk& walk) {
  QUOX_ASSERT(walk.firstBytesRead() >= ProbeLength);
  // Iterative, with the walk as the stack: a tree of any depth costs no
  // call stack. Every subdirectory is searched whole the moment it is met.
  const std::size_t startDepth = walk.depth();
  for (;;) {
    platform::DirectoryEntry entry;
    if (!walk.next(entry)) {
      if (walk.depth() == startDepth) return;
      walk.leave();
      continue;
    }
    if (state.discardKeys && console.keyWaiting()) console.readKey();
    if (isDotName(entry.name)) continue;
    // A directory's attribute byte is always 16 to 19 here (the directory
    // bit with the read-only and hidden bits at most), so its kind decides.
    if (entry.kind == platform::EntryKind::Directory) {
      ++state.directoriesSeen;
      walk.enter(entry.name);
      showWalk(state, console, walk);
      continue;
    }
    ++state.filesSeen;
    showWalk(state, console, walk);
    if (entry.readable && isEncodedStart(entry.firstBytes.data(), entry.firstBytes.size()))
      listHit(state, console, walk.path(), entry.name);
  }
}

}  // namespace squox
