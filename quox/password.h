// Hidden password entry: nothing of what is typed appears on the screen, no
// character, no placeholder, no cursor movement. The entries live in
// RunState, one byte per character (code page 437 for what the user typed).
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"
#include "quox/run_state.h"

namespace quox {

inline constexpr std::string_view NewPasswordPrompt = "Geben Sie ein Passwort ein ";
inline constexpr std::string_view ConfirmPrompt = "Passwort bestetigen ";
inline constexpr std::string_view PasswordPrompt = "Geben Sie das Passwort ein ";
// The input ended at a prompt: no password can come, so nothing is written.
inline constexpr std::string_view InputEndedMessage = "Eingabe zu Ende, kein Passwort eingegeben";

// Reads keys up to Enter and builds `entry` in place, state.entryLength
// counting its characters. Code 3 (Ctrl-C, Ctrl-Break) is ignored;
// Backspace (8) removes the last character, if any; every other code, 0 and
// the scan code of a function key, Tab, Ctrl-J and Escape included, is
// appended while the entry is shorter than 255. Keys from a pipe are taken
// as the terminal takes them: UTF-8 characters that code page 437 has
// become its codes (platform::cp437FromUtf8) before they are edited, so that
// a password typed or piped is the same bytes. Writes nothing. Returns the
// line's codes as they came, up to the Enter.
// At the end of input: a line end and InputEndedMessage, then the program
// ends with platform::ExitNotDone (throws platform::ProgramExit).
// REQUIRES: `entry` is empty and state.entryLength is 0.
std::string readHiddenLine(RunState& state, platform::Console& console, std::string& entry);

// Asks for a new password and its confirmation until both agree, byte for
// byte. On return state.firstEntry is the new password (state.secondEntry
// holds the same), and the cursor stands at the start of a new line.
void enterNewPassword(RunState& state, platform::Console& console);

// Asks for the password once. On return state.firstEntry holds what was
// typed, state.entryBytes the same line edited with a pipe's bytes as they
// came (UTF-8 kept, as builds before took a piped password; the same as
// state.firstEntry at a terminal), and the cursor stands at the start of a
// new line.
void enterPassword(RunState& state, platform::Console& console);

}  // namespace quox
