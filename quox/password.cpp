#include "quox/password.h"
#include "platform/assert.h"

#include <string_view>

#include "console/keyboard.h"
#include "platform/process.h"

namespace quox {

namespace {

// Zeros the whole buffer of `text`, also behind its end, where a longer text
// it held before may have left bytes. Async-signal-safe: nothing is
// allocated, freed or moved.
void wipeBuffer(std::string& text) { platform::wipeMemory(text.data(), text.capacity()); }

void wipeText(std::string& text) {
  wipeBuffer(text);
  text.clear();
}

// Every secret of the run (password.h); as an exit hook it must not change
// what a signal may have interrupted, so the strings keep their lengths.
void wipeAll(void* context) {
  auto& state = *static_cast<RunState*>(context);
  wipeBuffer(state.firstEntry);
  wipeBuffer(state.secondEntry);
  wipeBuffer(state.coding.password);
  platform::wipeMemory(state.coding.headerBuffer.data(), state.coding.headerBuffer.size());
  platform::wipeMemory(state.coding.keyTable1.data(), state.coding.keyTable1.size());
  platform::wipeMemory(state.coding.keyTable2.data(), state.coding.keyTable2.size());
  platform::wipeMemory(state.coding.dataBlock.data(), state.coding.dataBlock.size());
  wipeBuffer(state.entryBytes);
}

// Wipes a string of the password editor's own when it goes.
class Wiped {
 public:
  explicit Wiped(std::string& text) : text_(text) {}
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  ~Wiped() { wipeText(text_); }

 private:
  std::string& text_;
};

// Edits `entry` with the codes of one line: Ctrl-C is ignored, Backspace
// removes the last character, every other code is appended while the entry
// is shorter than MaxTextLength.
void editEntry(std::string_view codes, std::string& entry) {
  for (const char c : codes) {
    const int code = static_cast<unsigned char>(c);
    if (code == console::key::CtrlC) continue;
    if (code == console::key::Backspace) {
      if (!entry.empty()) entry.pop_back();
      continue;
    }
    if (entry.size() == MaxTextLength) continue;
    entry.push_back(c);
  }
}

}  // namespace

void readHiddenLine(console::Console& console, std::string& entry, std::string* asTheyCame) {
  QUOX_ASSERT(entry.empty() && (asTheyCame == nullptr || asTheyCame->empty()));
  entry.reserve(MaxTextLength);  // never moves while it is typed
  // The line's codes up to the Enter; room for a long line with its
  // corrections, so that it hardly ever moves, and wiped on every way out.
  std::string line;
  line.reserve(4 * MaxTextLength);
  Wiped wipedLine(line);
  for (;;) {
    // readAnswerKey waits for the key itself: no polling loop needed. Ctrl-C
    // typed at the terminal ends the run there.
    const int code = console.readAnswerKey();
    if (code == console::Console::EndOfInput) {
      console.writeLine();
      console.writeMessage(InputEndedMessage);
      throw platform::ProgramExit{platform::ExitNotDone};
    }
    if (code == console::key::Enter) break;
    line.push_back(static_cast<char>(code));
  }
  // A terminal's keys are code page 437 already; a pipe's UTF-8 becomes what
  // the same characters typed at the terminal give.
  if (console.keysFromTerminal()) {
    editEntry(line, entry);
  } else {
    std::string converted = console::cp437FromUtf8(line);
    Wiped wipedConverted(converted);
    editEntry(converted, entry);
  }
  if (asTheyCame != nullptr) {
    asTheyCame->reserve(MaxTextLength);
    editEntry(line, *asTheyCame);
  }
}

void enterNewPassword(RunState& state, console::Console& console) {
  for (;;) {
    wipeEntries(state);
    console.write(NewPasswordPrompt);
    readHiddenLine(console, state.firstEntry);
    console.writeLine();
    console.write(ConfirmPrompt);
    readHiddenLine(console, state.secondEntry);
    console.writeLine();
    // The keys typed passed through the frames of the keyboard below.
    platform::wipeStackBelow();
    if (state.firstEntry == state.secondEntry) return;
  }
}

void enterPassword(RunState& state, console::Console& console) {
  wipeText(state.firstEntry);
  wipeText(state.entryBytes);
  console.write(PasswordPrompt);
  readHiddenLine(console, state.firstEntry, &state.entryBytes);
  console.writeLine();
  platform::wipeStackBelow();  // the keys passed through the frames below
}

void wipeEntries(RunState& state) {
  wipeText(state.firstEntry);
  wipeText(state.secondEntry);
  wipeText(state.entryBytes);
  platform::wipeStackBelow();
}

void wipePasswordAndHeader(RunState& state) {
  wipeText(state.coding.password);
  // Its buffer goes too, zeros and all: the run holds no room for it any more.
  std::string().swap(state.coding.password);
  platform::wipeMemory(state.coding.headerBuffer.data(), state.coding.headerBuffer.size());
  platform::wipeStackBelow();
}

void wipeKeyTables(RunState& state) {
  platform::wipeMemory(state.coding.keyTable1.data(), state.coding.keyTable1.size());
  platform::wipeMemory(state.coding.keyTable2.data(), state.coding.keyTable2.size());
  platform::wipeStackBelow();
}

SecretsGuard::SecretsGuard(RunState& state) : state_(state), hook_(wipeAll, &state) {}

SecretsGuard::~SecretsGuard() {
  wipeAll(&state_);
  wipeEntries(state_);
  wipeText(state_.coding.password);
}

}  // namespace quox
