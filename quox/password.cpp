#include "quox/password.h"
#include "platform/assert.h"

#include <string_view>

#include <algorithm>
#include <cerrno>

#include "console/keyboard.h"
#include "platform/line_input.h"
#include "platform/process.h"
#include "quox/command_line.h"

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
// removes the last character, every other code is appended. The entry holds
// at most MaxTextLength characters; returns the length of the whole line as
// edited, which is more when the line is longer.
std::size_t editEntry(std::string_view codes, std::string& entry) {
  std::size_t length = 0;
  for (const char c : codes) {
    const int code = static_cast<unsigned char>(c);
    if (code == console::key::CtrlC) continue;
    if (code == console::key::Backspace) {
      if (length > entry.size()) {
        --length;  // a character past the limit, never kept
      } else if (!entry.empty()) {
        entry.pop_back();
        --length;
      }
      continue;
    }
    if (entry.size() < MaxTextLength) entry.push_back(c);
    ++length;
  }
  return length;
}

// A password longer than the header can hold is refused, never cut.
[[noreturn]] void refuseTooLong(console::Console& console) {
  console.writeLine();
  console.writeMessage(TooLongMessage);
  throw platform::ProgramExit{platform::ExitNotDone};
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
  std::size_t length = 0;
  if (console.keysFromTerminal()) {
    length = editEntry(line, entry);
  } else {
    std::string converted = console::cp437FromUtf8(line);
    Wiped wipedConverted(converted);
    length = editEntry(converted, entry);
  }
  if (length > MaxTextLength) refuseTooLong(console);
  // As builds before took a piped line: its first MaxTextLength bytes.
  if (asTheyCame != nullptr) {
    asTheyCame->reserve(MaxTextLength);
    editEntry(line, *asTheyCame);
  }
}

std::optional<std::string> takeGivenPassword(RunState& state, const PasswordOption& option) {
  // A line of UTF-8 takes up to four bytes a character.
  constexpr std::size_t RawLimit = 4 * MaxTextLength;
  platform::LineRead read;
  std::string name;
  if (option.source == PasswordOption::Source::File) {
    name = "Passwortdatei " + option.value;
    read = platform::readFirstLine(option.value, RawLimit);
  } else {
    name = "Deskriptor " + option.value + " für das Passwort";
    int fd = -1;
    std::int32_t value = 0;
    if (!option.value.empty() && option.value.find_first_not_of("0123456789") == std::string::npos &&
        convertDepthText(option.value, value))
      fd = value;
    if (fd < 0) return name + " kann nicht gelesen werden";
    read = platform::readFirstLine(fd, RawLimit);
  }
  Wiped wipedLine(read.line);
  switch (read.status) {
    case platform::LineRead::Status::Failed:
      if (option.source == PasswordOption::Source::File && read.error == ENOENT) return name + " nicht vorhanden";
      return name + " kann nicht gelesen werden";
    case platform::LineRead::Status::NothingAt:
      return option.source == PasswordOption::Source::File ? name + " ist leer" : name + " liefert kein Passwort";
    case platform::LineRead::Status::TooLong: return std::string(TooLongMessage);
    case platform::LineRead::Status::Line: break;
  }
  // As a piped line is taken: UTF-8 turned into code page 437; the bytes as
  // they came beside it, as builds before took a piped line.
  std::string converted = console::cp437FromUtf8(read.line);
  Wiped wipedConverted(converted);
  if (converted.size() > MaxTextLength) return std::string(TooLongMessage);
  wipeEntries(state);
  state.firstEntry.reserve(MaxTextLength);
  state.firstEntry = converted;
  state.entryBytes.reserve(MaxTextLength);
  state.entryBytes = read.line.substr(0, std::min(read.line.size(), MaxTextLength));
  state.passwordGiven = true;
  return std::nullopt;
}

void enterNewPassword(RunState& state, console::Console& console) {
  if (state.passwordGiven) {
    state.secondEntry.reserve(MaxTextLength);
    state.secondEntry = state.firstEntry;
    return;
  }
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
  if (state.passwordGiven) return;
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
