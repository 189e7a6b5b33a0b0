#include "quox/password.h"
#include "platform/assert.h"

#include "platform/keyboard.h"
#include "platform/process.h"

namespace quox {

namespace {

// Edits `entry` with the codes of one line: Ctrl-C is ignored, Backspace
// removes the last character, every other code is appended while the entry
// is shorter than MaxTextLength; `length` counts the characters.
void editEntry(std::string_view codes, std::string& entry, std::uint32_t& length) {
  for (const char c : codes) {
    const int code = static_cast<unsigned char>(c);
    if (code == platform::key::CtrlC) continue;
    if (code == platform::key::Backspace) {
      if (length > 0) {
        entry.pop_back();
        --length;
      }
      continue;
    }
    if (length == MaxTextLength) continue;
    entry.push_back(c);
    ++length;
  }
}

}  // namespace

std::string readHiddenLine(RunState& state, platform::Console& console, std::string& entry) {
  QUOX_ASSERT(entry.empty() && state.entryLength == 0);
  std::string line;
  for (;;) {
    // readKey waits for the key itself: no polling loop needed.
    const int code = console.readKey();
    if (code == platform::Console::EndOfInput) {
      console.writeLine();
      console.writeMessage(InputEndedMessage);
      throw platform::ProgramExit{platform::ExitNotDone};
    }
    if (code == platform::key::Enter) break;
    line.push_back(static_cast<char>(code));
  }
  // A terminal's keys are code page 437 already; a pipe's UTF-8 becomes what
  // the same characters typed at the terminal give.
  editEntry(console.keysFromTerminal() ? line : platform::cp437FromUtf8(line), entry, state.entryLength);
  return line;
}

void enterNewPassword(RunState& state, platform::Console& console) {
  for (;;) {
    state.firstEntry.clear();
    state.secondEntry.clear();
    state.entryLength = 0;
    console.write(NewPasswordPrompt);
    readHiddenLine(state, console, state.firstEntry);
    console.writeLine();
    state.entryLength = 0;
    console.write(ConfirmPrompt);
    readHiddenLine(state, console, state.secondEntry);
    console.writeLine();
    if (state.firstEntry == state.secondEntry) return;
  }
}

void enterPassword(RunState& state, platform::Console& console) {
  state.firstEntry.clear();
  state.entryBytes.clear();
  state.entryLength = 0;
  console.write(PasswordPrompt);
  const std::string line = readHiddenLine(state, console, state.firstEntry);
  console.writeLine();
  std::uint32_t length = 0;
  editEntry(line, state.entryBytes, length);
}

}  // namespace quox
