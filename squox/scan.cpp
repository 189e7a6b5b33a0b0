#include "squox/scan.h"

#include <cerrno>
#include <string>

#include "console/keyboard.h"

namespace squox {

namespace {

// Waits for Enter and throws every other key away. A function or cursor key
// comes as 0 and its scan code, which is dropped with it so that it cannot
// pass for Enter. At the end of the input there is no one to wait for.
// Ctrl-C typed at the terminal ends the run, as at any prompt.
void waitForEnter(console::Console& console) {
  for (;;) {
    const int key = console.readAnswerKey();
    if (key == console::key::Enter || key == console::Console::EndOfInput) return;
    if (key == console::key::Extended && console.readKey() == console::Console::EndOfInput) return;
  }
}

// Lists one hit on the result stream. Names on the drive are anybody's: on
// a terminal the console shows their control characters as '?', so that they
// cannot be obeyed as commands. The pause is for a reader: only when the list
// goes to the terminal.
void listHit(ScanState& state, console::Console& console, const std::string& path, std::string_view name) {
  std::string where = path;
  where += name;
  if (state.nulEnded) {
    if (!console.writeResultRecord(where, '\0')) throw listNotWritten();
    ++state.hitCount;
    return;
  }
  if (!console.writeResult("Ist in " + where)) throw listNotWritten();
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

// The status line of the walk, once it has lasted half a second, at most
// ten times a second, and only for a reader at the terminal.
void showWalk(ScanState& state, console::Console& console, const TreeWalk& walk) {
  using namespace std::chrono_literals;
  if (state.nulEnded || !console.resultsOnTerminal()) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - state.started < 500ms || now - state.statusDrawn < 100ms) return;
  state.statusDrawn = now;
  console.showStatus(std::to_string(state.directoriesSeen) + " Verzeichnisse, " + std::to_string(state.filesSeen) +
                     " Dateien: " + walk.path());
}

// Throws away the keys typed while the walk passes `entries` entries, at most
// one per entry. During the walk Ctrl-C typed at the terminal comes as the
// signal; one that came as a key all the same (typed with the Enter of a
// pause, before the signal keys were on again) ends the run as the signal would.
void discardKeys(ScanState& state, console::Console& console, std::uint64_t entries) {
  if (!state.discardKeys) return;
  for (std::uint64_t k = 0; k < entries && console.keyWaiting(); ++k) console.readAnswerKey();
}

}  // namespace

ListNotWritten listNotWritten() { return {.readerGone = errno == EPIPE}; }

void scanDirectory(ScanState& state, console::Console& console, TreeWalk& walk) {
  WalkStep step;
  while (walk.next(step)) {
    switch (step.kind) {
      case WalkStep::Kind::Files:
        discardKeys(state, console, step.files);
        state.filesSeen += step.files;
        showWalk(state, console, walk);
        break;
      case WalkStep::Kind::Directory:
        discardKeys(state, console, 1);
        ++state.directoriesSeen;
        showWalk(state, console, walk);
        break;
      case WalkStep::Kind::Hit:
        discardKeys(state, console, 1);
        ++state.filesSeen;
        showWalk(state, console, walk);
        listHit(state, console, walk.path(), step.name);
        break;
    }
  }
}

}  // namespace squox
