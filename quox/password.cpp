#include "quox/password.h"
#include "platform/assert.h"

#include "platform/keyboard.h"
#include "platform/process.h"

namespace quox {

void readHiddenLine(RunState& state, platform::Console& console, std::string& entry) {
  QUOX_ASSERT(entry.empty() && state.entryLength == 0);
  for (;;) {
    // readAnswerKey waits for the key itself: no polling loop needed. Ctrl-C
    // typed at the terminal ends the run there.
    const int code = console.readAnswerKey();
    if (code == platform::Console::EndOfInput) {
      console.writeLine();
      console.writeMessage(InputEndedMessage);
      throw platform::ProgramExit{platform::ExitNotDone};
    }
    if (code == platform::key::CtrlC) continue;
    if (code == platform::key::Enter) return;
    if (code == platform::key::Backspace) {
      if (state.entryLength > 0) {
        entry.pop_back();
        --state.entryLength;
      }
      continue;
    }
    if (state.entryLength == MaxTextLength) continue;
    entry.push_back(static_cast<char>(code));
    ++state.entryLength;
  }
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
  state.entryLength = 0;
  console.write(PasswordPrompt);
  readHiddenLine(state, console, state.firstEntry);
  console.writeLine();
}

}  // namespace quox
