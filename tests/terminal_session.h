// Runs a program of ours on a pseudo-terminal of the test's own and shows
// everything it writes in a terminal emulator (libvterm), so that a test
// checks the screen a person would see: characters and colours cell by cell,
// the cursor and whether it is visible, and the alternate screen.
//
// The program starts in a new session whose controlling terminal is the
// pseudo-terminal, never the terminal of whoever runs the tests. The emulator
// answers no query (no cursor-position report), like a bare pseudo-terminal.
//
// Typical use:
//   TerminalSession s(QUOX_BINARY, {"a", "b", "cod", "5"},
//                     {.screen = colourfulScreen(25, 80, 3, 0)});
//   ASSERT_TRUE(s.waitForText("Geben Sie ein Passwort ein "));
//   s.type("geheim\r");
//   ASSERT_TRUE(s.waitForExit());
//   EXPECT_EQ(s.exitStatus(), 0);
#pragma once

#include <sys/types.h>
#include <termios.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tests {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds DefaultTimeout = 10s;

// A colour as the emulator holds it: DefaultColour, a palette index 0..255,
// or RgbColour + 0xRRGGBB for a direct colour.
inline constexpr int DefaultColour = -1;
inline constexpr int RgbColour = 0x1000000;

struct Cell {
  std::string text;  // the character in UTF-8; empty when never written or erased
  int foreground = DefaultColour;
  int background = DefaultColour;
  bool bold = false;
  bool reverse = false;
  bool operator==(const Cell&) const = default;
};

struct Cursor {
  int row = 0;     // 0-based
  int column = 0;  // 0-based
  bool visible = true;
  bool operator==(const Cursor&) const = default;
};

// The screen at one moment.
struct Screen {
  int rows = 0;
  int columns = 0;
  std::vector<Cell> cells;  // row by row
  Cursor cursor;
  bool alternate = false;  // the alternate screen is shown

  const Cell& at(int row, int column) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
  // The characters of one row: an empty cell as a blank, the empty cells at
  // its end cut (a blank that was written stays).
  std::string rowText(int row) const;
  // All rows joined by '\n' (a text that wraps is not found across rows).
  std::string text() const;
  bool operator==(const Screen&) const = default;
};

// A readable list of the first differences between two screens (cells,
// cursor, alternate screen); empty when they are equal.
std::string describeDifferences(const Screen& expected, const Screen& actual, std::size_t maxCells = 8);

// Emulator input that fills every cell of a rows x columns screen with a
// character and colours that change from cell to cell, then puts the cursor
// at (cursorRow, cursorColumn) with the default colours: "the screen as it
// was" before the program starts.
std::string colourfulScreen(int rows, int columns, int cursorRow, int cursorColumn);

// True when the two settings agree in every flag and control character.
bool sameSettings(const termios& a, const termios& b);

struct TerminalOptions {
  int rows = 25;
  int columns = 80;
  std::string screen{};                    // emulator input shown before the start
  std::string directory{};                 // working directory; empty: the current one
  std::vector<std::string> environment{};  // extra NAME=value entries
  std::optional<std::string> pipeInput{};  // standard input is a pipe with these
                                           // bytes (then closed), not the terminal
  bool alternateScreen = true;             // false: a terminal that ignores the
                                           // switch to the alternate screen
};

class TerminalSession {
 public:
  // Starts `program` with `args`. Standard input, output and error are the
  // pseudo-terminal (input: a pipe when options.pipeInput is set), which has
  // the kernel's usual cooked settings and the size of the options.
  TerminalSession(const std::string& program, const std::vector<std::string>& args,
                  const TerminalOptions& options = {});
  // Kills the program if it still runs.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Sends bytes as typed keys ("\r" is Enter, "\x1bOP" is F1, ...).
  void type(std::string_view keys);

  // Feeds the emulator until `done` holds for the screen, the program has
  // ended with its output shown, or the time is up. Returns whether `done` held.
  bool waitFor(const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout = DefaultTimeout);
  // waitFor the text to stand somewhere on the screen (within one row).
  bool waitForText(std::string_view text, std::chrono::milliseconds timeout = DefaultTimeout);
  // Feeds the emulator for this long (to see that nothing more happens, or
  // to wait out the program's Escape timeout).
  void pause(std::chrono::milliseconds duration);
  // Waits for the program to end and feeds the emulator all it wrote.
  // Returns false if it still runs after the timeout.
  bool waitForExit(std::chrono::milliseconds timeout = DefaultTimeout);

  // Exit status, or 128 + the signal number; -1 while the program runs.
  int exitStatus() const { return status_; }
  bool running() const { return status_ < 0; }
  pid_t pid() const { return pid_; }
  void sendSignal(int signal);
  // Closes the terminal's master side: a hangup for the program.
  void hangUp();

  Screen screen() const;
  // Everything the program has written to the terminal, as bytes.
  const std::string& output() const { return output_; }
  // The terminal's settings now, and as they were before the program started.
  termios settings() const;
  const termios& initialSettings() const { return initialSettings_; }

 private:
  struct Emulator;
  // One round of reading output, writing pipe input and reaping the program,
  // waiting at most `wait`.
  void pump(std::chrono::milliseconds wait);
  void reap(bool block);

  Emulator* emulator_ = nullptr;
  int master_ = -1;
  int slave_ = -1;      // held open so that the settings stay readable after the end
  int inputPipe_ = -1;  // write end of the standard-input pipe, if any
  std::string pendingInput_;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
  termios initialSettings_{};
};

}  // namespace tests
