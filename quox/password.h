// Hidden password entry: nothing of what is typed appears on the screen, no
// character, no placeholder, no cursor movement. The entries live in
// RunState, one byte per character (code page 437 for what the user typed).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/exit_hooks.h"
#include "quox/run_state.h"

namespace quox {

inline constexpr std::string_view NewPasswordPrompt = "Geben Sie ein Passwort ein ";
inline constexpr std::string_view ConfirmPrompt = "Passwort bestetigen ";
inline constexpr std::string_view PasswordPrompt = "Geben Sie das Passwort ein ";
// The input ended at a prompt: no password can come, so nothing is written.
inline constexpr std::string_view InputEndedMessage = "Eingabe zu Ende, kein Passwort eingegeben";
// A password longer than the header holds, from any source.
inline constexpr std::string_view TooLongMessage = "Das Passwort ist länger als 255 Zeichen";

// Reads keys up to Enter and builds `entry` in place, one byte per
// character. Ctrl-C typed at the terminal cancels the run
// (Console::readAnswerKey); code 3 from a pipe or file is ignored;
// Backspace (8) removes the last character, if any; every other code, 0 and
// the scan code of a function key, Tab, Ctrl-J, Ctrl-Z and Escape included,
// is appended. A line longer than 255 characters as edited ends the run with
// TooLongMessage and platform::ExitNotDone: a password is never cut. Keys from a pipe are taken
// as the terminal takes them: UTF-8 characters that code page 437 has become
// its codes (console::cp437FromUtf8) before they are edited, so that a
// password typed or piped is the same bytes. With `asTheyCame`, the same
// line edited from the codes as they came (a pipe's UTF-8 kept) goes there
// too. Writes nothing.
// At the end of input: a line end and InputEndedMessage, then the program
// ends with platform::ExitNotDone (throws platform::ProgramExit).
// REQUIRES: `entry` (and `asTheyCame`) empty.
void readHiddenLine(console::Console& console, std::string& entry, std::string* asTheyCame = nullptr);

// A password given with the command line instead of typed: the first line
// of a file, or of what a descriptor the caller opened gives.
struct PasswordOption {
  enum class Source { None, File, Descriptor };
  Source source = Source::None;
  std::string value;  // the file's name, or the descriptor's number as given
};

// Reads the password of `option` (not Source::None) into state.firstEntry,
// as a piped line is taken (UTF-8 that code page 437 has becomes its codes;
// its line end is no part of it), its bytes as they came into
// state.entryBytes, and sets state.passwordGiven, so that the entries below
// show no prompt. Returns the German message that says why there is none:
// a missing or empty file, a descriptor that cannot be read or gives
// nothing, a line longer than 255 characters.
std::optional<std::string> takeGivenPassword(RunState& state, const PasswordOption& option);

// Asks for a new password and its confirmation until both agree, byte for
// byte. A given password (takeGivenPassword) is both, without a prompt. On return state.firstEntry is the new
// password (state.secondEntry holds the same), and the cursor stands at the start of a new line.
void enterNewPassword(RunState& state, console::Console& console);

// Asks for the password once, unless it was given (takeGivenPassword). On return state.firstEntry holds what was
// typed, state.entryBytes the same line edited with a pipe's bytes as they
// came (UTF-8 kept, as builds before took a piped password; the same as
// state.firstEntry at a terminal), and the cursor stands at the start of a
// new line.
void enterPassword(RunState& state, console::Console& console);

// --- Secrets ---------------------------------------------------------------
// The password and the key table, and whatever holds a copy of them: the
// entries of the password editor, the password of the coding state, the
// header buffer (the header holds both, plain or scrambled), the key tables
// (the first key bytes are the password's), and the data block (the header
// passes through it). Each is wiped as soon as the run needs it no more,
// and all of them on every way out (SecretsGuard). The strings get room for
// the longest text before they are filled, so that none of them ever moves
// and leaves a copy behind in freed memory.

// The entries of the password editor: every byte of their buffers zero, the
// strings empty.
void wipeEntries(RunState& state);
// The password of the coding state and the header buffer.
void wipePasswordAndHeader(RunState& state);
// Both key tables.
void wipeKeyTables(RunState& state);

// Held by main for the whole run: wipes every secret of `state` when it goes
// and, through an exit hook, on the ways out that run no destructor (exit()
// from deep inside, a signal that ends the process).
class SecretsGuard {
 public:
  explicit SecretsGuard(RunState& state);
  ~SecretsGuard();
  SecretsGuard(const SecretsGuard&) = delete;
  SecretsGuard& operator=(const SecretsGuard&) = delete;

 private:
  RunState& state_;
  platform::ExitHook hook_;
};

}  // namespace quox
