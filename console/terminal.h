// The terminal as the program changes it for one run, and the one place from
// which every way out puts it back: the destructor (return from main, an
// exception on its way to main), exit() from deep inside (an atexit handler,
// since no destructor on the stack runs then), and the signals that end a
// process (a handler that restores with async-signal-safe calls only and then
// raises the signal again, so that the process ends as it would have).
//
// Control sequences sent here:
//   ESC =            keypad application mode on: the keypad's Enter sends
//                    ESC O M instead of a bare carriage return or line feed
//   ESC >            keypad application mode off
//   ESC [ ? 25 l     hide the cursor
//   ESC [ ? 25 h     show the cursor
//   ESC [ ? 1049 h   note the cursor, switch to the alternate screen; the
//                    cursor keeps its row and column
//   ESC [ ? 1049 l   back to the normal screen as it was, cursor as noted
//   ESC [ n A        cursor up n rows      } the erase of what was written on
//   ESC [ n C        cursor right n columns} the alternate screen, before
//   ESC [ J          erase to the end      } switching back
#pragma once

#include <memory>
#include <string_view>

#include "platform/exit_hooks.h"

namespace console {

class Terminal {
 public:
  // Takes over the terminal: raw input on `inputFd` when it is a terminal,
  // keypad application mode when `outputFd` is one too. The first Terminal
  // alive is the one that exit() and the signals put back; one made while it
  // lives (tests) is put back by its destructor only.
  Terminal(int outputFd, int inputFd);
  // putBack().
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool inputIsTerminal() const;   // keys come from a terminal, in raw input
  bool outputIsTerminal() const;  // control sequences may be sent

  void hideCursor();
  void showCursor();

  // Switches to the alternate screen, which from now on receives what the
  // program writes. `column` is the cursor's column at the switch.
  // REQUIRES: the output is a terminal; the alternate screen is not shown.
  void enterAlternateScreen(int column);
  bool alternateScreenShown() const;
  // Notes `bytes`, just about to be written to the terminal while the
  // alternate screen is shown, and the rows that the cursor will then have
  // advanced since the switch (line feeds and wraps, scrolling included).
  void noteWritten(std::string_view bytes, unsigned long rowsAdvanced);
  // Erases what was written on the alternate screen, then shows the normal
  // screen again, as it was and with the cursor where it stood at the switch.
  // With `writeAgain`, what was written since the switch is then written
  // once more, on the normal screen, so that it stays visible.
  // Does nothing when the alternate screen is not shown.
  void leaveAlternateScreen(bool writeAgain);

  // The status line (Console::showStatus): `line` written at the cursor's
  // line, where it stands until eraseStatus or a way out erases it.
  void showStatus(std::string_view line);
  void eraseStatus();
  bool statusShown() const;

  // With raw input, whether the interrupt, quit and suspend keys (Ctrl-C,
  // Ctrl-\, Ctrl-Z as the shell has them) send their signals, or are keys
  // like any other, as they are from the start. Signals only where the
  // shell's settings have them send signals at all.
  void setSignalKeys(bool on);

  // Puts everything back: the status line erased, the alternate screen left
  // with its texts written again, the cursor shown, keypad mode off, the
  // input settings restored.
  // Safe to call more than once.
  void putBack();

  struct Record;  // what a way out needs, kept where a signal handler reaches it

 private:
  std::unique_ptr<Record> record_;
  std::unique_ptr<platform::ExitHook> exitHook_;  // for the first Terminal alive only
};

}  // namespace console
