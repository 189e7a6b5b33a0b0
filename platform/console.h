// The console: the terminal when there is one, standard output otherwise,
// with the keyboard behind it.
//
// Texts are bytes: the program's own texts are written in UTF-8 in the
// sources, names from the command line are host bytes; both pass unchanged.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class Console {
 public:
  // The process console: the controlling terminal (/dev/tty) when the
  // process has one, otherwise standard output. Keys come from standard input.
  static Console openProcessConsole();

  // A console on given descriptors (tests). Neither is closed by the console.
  Console(int outputFd, int inputFd);

  Console(Console&& other) noexcept;
  Console& operator=(Console&&) = delete;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  // True when the output is a terminal (control sequences may be sent).
  bool isTerminal() const { return outputIsTerminal_; }

  // Writes bytes at the cursor.
  void write(std::string_view bytes);
  // Writes `text` followed by a carriage return and a line feed.
  void writeLine(std::string_view text = {});

  // Clears the screen without moving the cursor. Does nothing when the
  // console is not a terminal.
  void clearScreen();

  // --- Keyboard -----------------------------------------------------------
  // Returned by readKey when the input has ended (a pipe or file run dry).
  static constexpr int EndOfInput = -1;

  // True when a key can be read without waiting. Never blocks.
  bool keyWaiting();
  // Waits for one key and returns its PC code (0..255). A function or cursor
  // key gives two codes: 0 now and its scan code at the next call.
  // Returns EndOfInput when no key can ever come.
  int readKey();
  // Reads keys up to Enter (a line). Returns at once at the end of input.
  void readLine();

 private:
  int outputFd_ = -1;
  int inputFd_ = -1;
  bool ownsOutput_ = false;
  bool outputIsTerminal_ = false;
  bool inputEnded_ = false;
  int pendingScanCode_ = -1;
  bool lastWasCarriageReturn_ = false;
};

}  // namespace platform
