// The console: the terminal when there is one, standard error otherwise,
// with the keyboard behind it; and the two streams a script reads, standard
// output for results and standard error for failure messages. A stream that
// is the console's terminal is written through the console, so that what it
// receives is part of the screen (followed, kept across the screen copy).
//
// Texts are bytes: the program's own texts are written in UTF-8 in the
// sources, names from the command line are host bytes; both pass unchanged,
// but for the control characters of a line written to a terminal, which are
// shown as '?' (a name could otherwise send commands to the terminal). A
// line ends in a carriage return and a line feed on a terminal, in a line
// feed alone anywhere else.
//
// On a terminal the console holds it for its whole life (console/terminal.h):
// raw input from the first moment, keypad application mode, and everything
// put back on every way out of the program.
//
// A terminal cannot be asked where its cursor is (a bare pseudo-terminal
// answers no query), so the console follows the cursor through what it
// writes itself and moves it relative to that.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/keyboard.h"
#include "console/terminal.h"

namespace console {

class Console {
 public:
  // The process console: the controlling terminal (/dev/tty) when the
  // process has one, otherwise standard error; results go to standard
  // output, messages to standard error. Keys come from standard input.
  // Called first thing in main, so that keys typed early are neither echoed
  // nor lost.
  static Console openProcessConsole();

  // A console on given descriptors (tests): results and messages go to
  // `resultFd` and `messageFd`, or through the console when they are -1.
  // None is closed by the console; a terminal among them is taken over as by
  // openProcessConsole.
  Console(int outputFd, int inputFd, int resultFd = -1, int messageFd = -1);

  Console(Console&& other) noexcept;
  Console& operator=(Console&&) = delete;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // True when the output is a terminal (control sequences may be sent).
  bool isTerminal() const { return outputIsTerminal_; }

  // Writes bytes at the cursor, as they are.
  void write(std::string_view bytes);
  // Writes the line `text` and a line end.
  void writeLine(std::string_view text = {});

  // A line of the program's result (a listing, a usage screen) on the
  // result stream. False when it could not be written whole (a full disk, a
  // closed pipe).
  bool writeResult(std::string_view text);
  // A record of the program's result ended by `end` instead of a line end
  // (the NUL of a list that scripts read), on the result stream; on a
  // terminal its control characters are shown as a line's are. False when
  // it could not be written whole.
  bool writeResultRecord(std::string_view text, char end);
  // A line that says why the work is not done, on the message stream.
  void writeMessage(std::string_view text);
  // Bytes on the message stream, as they are (a message with line ends of
  // its own).
  void writeMessageBytes(std::string_view bytes);
  // True when results reach the console's terminal: someone reads them there.
  bool resultsOnTerminal() const { return resultsToConsole_ && outputIsTerminal_; }
  // True when the result stream (standard output) is a terminal, the
  // console's or another.
  bool resultStreamIsTerminal() const { return resultsToConsole_ ? outputIsTerminal_ : resultStreamIsTerminal_; }

  // Clears the screen without moving the cursor. Does nothing when the
  // console is not a terminal.
  void clearScreen();

  // --- Cursor and screen copy --------------------------------------------
  // Nothing is sent when the console is not a terminal; the cursor is
  // followed all the same.

  struct CursorPosition {
    std::uint8_t column = 0;  // 0-based, counted from the console's own output
    std::uint8_t row = 0;     // lines advanced since the console opened, modulo 256
    bool operator==(const CursorPosition&) const = default;
  };
  // Where the cursor stands, as far as the console's own output tells. The
  // column assumes that the cursor stood at the start of a line when the
  // console opened; the row is not a screen row but a count, which is what
  // moveCursor needs to find a place again.
  CursorPosition cursorPosition() const;
  // Moves the cursor to a place that cursorPosition gave, by moving it
  // relative to where it stands now (rows up or down, then the column).
  // Rows count modulo 256: the place is found when fewer than 128 lines lie
  // between the two, as on any screen.
  void moveCursor(CursorPosition to);
  void hideCursor();
  void showCursor();

  // Starts the screen copy: the terminal's alternate screen, with the cursor
  // at the same row and column, receives everything written from now on.
  void beginScreenCopy();
  // Ends the copy: erases what was written since the start and shows the
  // screen exactly as it was then, the cursor where it stood.
  void endScreenCopy();
  // The way out of a copy that is not ended: shows the screen as it was,
  // then writes there once more what was written since the start, so that
  // it stays visible. Every other way out of the program does this too.
  void leaveScreenCopy();
  bool screenCopyActive() const;

  // --- Status line ------------------------------------------------------
  // A line of passing information (the progress of long work) on the line
  // of the cursor, on a terminal only. It is no part of the texts: it is cut
  // to the terminal's width so that it never wraps, erased before anything
  // else is written, never written again when the screen copy is left, and
  // erased on every way out. Shown only while the cursor stands at the start
  // of a line, which it leaves there.

  void showStatus(std::string_view text);
  void clearStatus();

  // The progress meter that advanceProgress feeds (ProgressMeter registers
  // itself); null when there is none.
  void setProgressMeter(class ProgressMeter* meter) { progress_ = meter; }
  // Counts `bytes` more of the work done, for the meter if there is one.
  void advanceProgress(std::uint64_t bytes);

  // --- Keyboard -----------------------------------------------------------
  // Key codes are those of a PC keyboard (console/keyboard.h). From a
  // terminal, control sequences are decoded and UTF-8 becomes code page 437;
  // from a pipe or file the keys are its bytes as they are, a line feed, a
  // carriage return or both counting as one Enter (13).

  // Returned by readKey when the input has ended (a pipe or file run dry, a
  // terminal hung up).
  static constexpr int EndOfInput = -1;

  // True when a key can be read without waiting, also while the scan code
  // of a two-code key is pending. Never blocks; false at the end of input.
  bool keyWaiting();
  // Waits for one key and returns its PC code (0..255). A function or cursor
  // key gives two codes: 0 now and its scan code at the next call. A lone
  // Escape is told from a sequence by a short wait. Returns EndOfInput when
  // no key can ever come, at once and at every later call.
  // While it waits, Ctrl-C, Ctrl-\ and Ctrl-Z typed at the terminal are keys
  // (3, 28, 26), whatever setSignalKeys said.
  int readKey();
  // readKey for an answer typed at a prompt: Ctrl-C typed at the terminal
  // cancels the run instead, as at any prompt: the cursor goes to the start
  // of a new line (unless it stands at the start of one) and
  // platform::Interrupted is thrown. The scan code 3 of a two-code key
  // (Ctrl-Space: 0, 3) is no Ctrl-C. Keys from a pipe or
  // file are returned as readKey returns them, code 3 too.
  int readAnswerKey();
  // Reads keys up to Enter (a line), showing none of them; on a terminal the
  // Enter moves the cursor to the start of the next line. Returns at once at
  // the end of input.
  void waitForEnter();
  // True when the keys come from a terminal (a person) rather than a pipe.
  bool keysFromTerminal() const { return keysFromTerminal_; }
  // Takes the keys from the console's terminal from now on, not from
  // standard input, which then carries data: raw input there, as for keys
  // that come from standard input at a terminal. False when the console is
  // no terminal: then no key can come at all (EndOfInput at every read).
  // REQUIRES: no key has been read yet.
  bool takeKeysFromTerminal();
  // Whether Ctrl-C, Ctrl-\ and Ctrl-Z typed at the terminal send their
  // signals (SIGINT, SIGQUIT, SIGTSTP) as at a shell, for work that reads no
  // more keys, or are keys like any other, as they are from the start, so
  // that a prompt shown before its key is read takes them as keys. Switched
  // on, a Ctrl-C read ahead with earlier keys and not yet taken ends the run
  // (throws platform::Interrupted).
  void setSignalKeys(bool on);

 private:
  using Clock = std::chrono::steady_clock;

  int column() const { return column_ < width_ ? column_ : width_ - 1; }
  // Follows the cursor through `bytes` as the terminal will move it.
  void follow(std::string_view bytes);
  // Writes control bytes that do not move the cursor as text does.
  void sendControl(std::string_view bytes);
  // Takes what the input holds into the buffer, waiting at most
  // `timeoutMs` (-1: until something comes). Notes the end of input.
  void fill(int timeoutMs);
  // Decodes keys from the buffer into pendingCodes_ until one is there or
  // the buffer holds only an unfinished key. Returns whether a code waits.
  bool decodeBuffered();

  // Writes a line to a stream that is not the console; `terminal` when
  // the stream is a terminal all the same.
  static bool writeStreamLine(int fd, bool terminal, std::string_view text);

  int outputFd_ = -1;
  int inputFd_ = -1;
  int resultFd_ = -1;
  int messageFd_ = -1;
  bool resultsToConsole_ = true;
  bool messagesToConsole_ = true;
  bool resultStreamIsTerminal_ = false;
  bool messageStreamIsTerminal_ = false;
  bool ownsOutput_ = false;
  bool outputNeverWaits_ = false;  // its own terminal, O_NONBLOCK: writeWhole
  bool outputIsTerminal_ = false;
  bool keysFromTerminal_ = false;
  bool newlineReturns_ = false;  // the terminal turns a line feed into CR LF
  std::unique_ptr<Terminal> terminal_;

  // The cursor as followed: column (== width_ after the last column was
  // written: the next character wraps), lines advanced since the start.
  int width_ = 80;
  int column_ = 0;
  unsigned long lines_ = 0;
  unsigned long copyStartLines_ = 0;
  int copyStartColumn_ = 0;

  class ProgressMeter* progress_ = nullptr;

  std::unique_ptr<KeyDecoder> decoder_;
  std::string inputBuffer_;        // bytes read, not yet decoded
  Clock::time_point lastInput_{};  // when the last bytes came (Escape wait)
  std::string pendingCodes_;       // decoded codes not yet returned
  bool inputEnded_ = false;
  bool signalKeys_ = false;    // setSignalKeys
  bool scanCodeNext_ = false;  // the next code is the scan code of a two-code key
};

// `text` with every control character (C0, DEL, and C1 written in UTF-8)
// replaced by '?', so that writing it to a terminal cannot send commands.
std::string terminalSafe(std::string_view text);

// `text` as a line: on a terminal terminalSafe and ended in a carriage
// return and a line feed, anywhere else as it is and ended in a line feed.
std::string lineFor(std::string_view text, bool terminal);

}  // namespace console
