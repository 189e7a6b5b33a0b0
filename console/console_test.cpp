#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>
#include <thread>

#include "test_support/files.h"

namespace console {
namespace {

std::string readAvailable(int fd) { return test_support::readAvailable(fd, 50); }

// A pseudo-terminal of the test's own: the console's side and the side
// where keys are typed and the output arrives.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(PseudoTerminal, RawWhileTheConsoleLivesAndBackAfter) {
  {
    Console console(slave_, slave_);
    EXPECT_TRUE(console.isTerminal());
    EXPECT_TRUE(console.keysFromTerminal());
    termios now{};
    ::tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u);
    // For work that reads no key, the signal keys send their signals as the
    // shell had them; a key read takes them as keys while it waits.
    console.setSignalKeys(true);
    ::tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag & ISIG, before_.c_lflag & ISIG);
    type("x");
    EXPECT_EQ(console.readKey(), 'x');
    ::tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag & ISIG, before_.c_lflag & ISIG);
  }
  termios after{};
  ::tcgetattr(slave_, &after);
  EXPECT_EQ(after.c_lflag, before_.c_lflag);
  EXPECT_EQ(after.c_iflag, before_.c_iflag);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(after.c_cc), sizeof after.c_cc),
            std::string(reinterpret_cast<char*>(before_.c_cc), sizeof before_.c_cc));
  EXPECT_EQ(readAvailable(master_), "\x1b=\x1b>");  // keypad mode on, off
}

TEST_F(PseudoTerminal, KeyWaitingNeverBlocksAndSeesThePendingScanCode) {
  Console console(slave_, slave_);
  EXPECT_FALSE(console.keyWaiting());
  type("\x1b[24~");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(console.keyWaiting());
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_TRUE(console.keyWaiting());  // the scan code of F12
  EXPECT_EQ(console.readKey(), 0x86);
  EXPECT_FALSE(console.keyWaiting());
}

TEST_F(PseudoTerminal, LoneEscapeWaitsOutItsTimeThenCounts) {
  Console console(slave_, slave_);
  type("\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(console.keyWaiting());  // may still be the start of a sequence
  std::this_thread::sleep_for(std::chrono::milliseconds(EscapeWaitMilliseconds + 50));
  EXPECT_TRUE(console.keyWaiting());
  EXPECT_EQ(console.readKey(), 27);
  // readKey decides by itself once the wait is out.
  type("\x1b");
  EXPECT_EQ(console.readKey(), 27);
  // A sequence split over two writes within the wait is still one key.
  std::thread typist([this] {
    type("\x1b[");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    type("A");
  });
  EXPECT_EQ(console.readKey(), 0);
  EXPECT_EQ(console.readKey(), 0x48);
  typist.join();
}

TEST_F(PseudoTerminal, WaitForEnterShowsNothingButTheLineEnd) {
  Console console(slave_, slave_);
  EXPECT_EQ(readAvailable(master_), "\x1b=");
  type("abc\x1bOP\r");
  console.waitForEnter();
  const std::string shown = readAvailable(master_);  // the terminal adds a CR to LF
  EXPECT_NE(shown.find("\r\n"), std::string::npos);
  EXPECT_EQ(shown.find_first_not_of("\r\n"), std::string::npos) << shown;
}

TEST_F(PseudoTerminal, HangUpIsTheEndOfInput) {
  Console console(slave_, slave_);
  ::close(master_);
  master_ = ::open("/dev/null", O_RDONLY);  // for TearDown
  EXPECT_EQ(console.readKey(), Console::EndOfInput);
  EXPECT_EQ(console.readKey(), Console::EndOfInput);
  EXPECT_FALSE(console.keyWaiting());
}

// Keys from a pipe, the console writing into another pipe.
class Pipes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe(in_), 0);
    ASSERT_EQ(::pipe(out_), 0);
  }
  void TearDown() override {
    for (int fd : {in_[0], in_[1], out_[0], out_[1]})
      if (fd >= 0) ::close(fd);
  }
  void send(const std::string& bytes, bool end) {
    ASSERT_EQ(::write(in_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (end) {
      ::close(in_[1]);
      in_[1] = -1;
    }
  }
  int in_[2] = {-1, -1};
  int out_[2] = {-1, -1};
};

TEST_F(Pipes, EndOfInputIsReportedAtOnceAndForEver) {
  Console console(out_[1], in_[0]);
  EXPECT_FALSE(console.keysFromTerminal());
  EXPECT_FALSE(console.keyWaiting());  // nothing yet, and no end: no hang
  send("a\n", true);
  EXPECT_TRUE(console.keyWaiting());
  EXPECT_EQ(console.readKey(), 'a');
  EXPECT_EQ(console.readKey(), 13);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(console.keyWaiting());
    EXPECT_EQ(console.readKey(), Console::EndOfInput);
  }
  console.waitForEnter();  // returns at once
}

TEST_F(Pipes, WaitForEnterStopsAtEnterAndLeavesTheRest) {
  Console console(out_[1], in_[0]);
  send("egal\r\nx", true);
  console.waitForEnter();
  EXPECT_EQ(console.readKey(), 'x');
  EXPECT_EQ(console.readKey(), Console::EndOfInput);
}

TEST_F(Pipes, NoControlSequenceReachesAConsoleThatIsNoTerminal) {
  {
    Console console(out_[1], in_[0]);
    EXPECT_FALSE(console.isTerminal());
    console.write("a");
    console.hideCursor();
    console.beginScreenCopy();
    EXPECT_FALSE(console.screenCopyActive());
    console.writeLine("b");
    console.clearScreen();
    console.moveCursor({0, 0});
    console.endScreenCopy();
    console.leaveScreenCopy();
    console.showCursor();
  }
  ::close(out_[1]);
  out_[1] = -1;
  EXPECT_EQ(readAvailable(out_[0]), "ab\n");  // a line end of a file or pipe
}

TEST_F(Pipes, CursorIsFollowedThroughLineEndsAndWraps) {
  Console console(out_[1], in_[0]);
  using P = Console::CursorPosition;
  EXPECT_EQ(console.cursorPosition(), (P{0, 0}));
  console.write("Datei x");
  EXPECT_EQ(console.cursorPosition(), (P{7, 0}));
  console.writeLine();
  EXPECT_EQ(console.cursorPosition(), (P{0, 1}));
  console.write(
      "gr\xc3\xbc\xc3\x9f"
      "e");  // five characters, seven bytes
  EXPECT_EQ(console.cursorPosition(), (P{5, 1}));
  console.write("\r" + std::string(80, 'x'));  // fills the line, no wrap yet
  EXPECT_EQ(console.cursorPosition(), (P{79, 1}));
  console.writeLine();  // a line end after a full line: one row, not two
  EXPECT_EQ(console.cursorPosition(), (P{0, 2}));
  console.write(std::string(81, 'y'));  // the 81st character wraps
  EXPECT_EQ(console.cursorPosition(), (P{1, 3}));
  for (int i = 0; i < 300; ++i) console.writeLine();
  EXPECT_EQ(console.cursorPosition().row, (3 + 300) % 256);
}

// Results and messages go to streams of their own unless they are the
// console itself; every line ends in a line feed alone off a terminal.
TEST_F(Pipes, ResultsAndMessagesHaveStreamsOfTheirOwn) {
  int results[2], messages[2];
  ASSERT_EQ(::pipe(results), 0);
  ASSERT_EQ(::pipe(messages), 0);
  {
    Console console(out_[1], in_[0], results[1], messages[1]);
    EXPECT_FALSE(console.resultsOnTerminal());
    console.writeLine("Bitte warten ...");
    EXPECT_TRUE(console.writeResult("Ist in /a\x1b[2Jb"));
    console.writeMessage("Falsches Passwort");
    console.writeMessageBytes("\r\n\aroh\r\n");
  }
  for (int fd : {results[1], messages[1]}) ::close(fd);
  EXPECT_EQ(readAvailable(out_[0]), "Bitte warten ...\n");
  EXPECT_EQ(readAvailable(results[0]), "Ist in /a\x1b[2Jb\n") << "bytes pass unchanged off a terminal";
  EXPECT_EQ(readAvailable(messages[0]), "Falsches Passwort\n\r\n\aroh\r\n");
  for (int fd : {results[0], messages[0]}) ::close(fd);

  Console together(out_[1], in_[0]);
  EXPECT_TRUE(together.writeResult("eins"));
  together.writeMessage("zwei");
  EXPECT_EQ(readAvailable(out_[0]), "eins\nzwei\n");
}

TEST_F(Pipes, AResultThatCannotBeWrittenIsReported) {
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  Console console(out_[1], in_[0], full, -1);
  EXPECT_FALSE(console.writeResult("Ist in /a"));
  ::close(full);
}

TEST(TerminalSafe, ControlCharactersBecomeQuestionMarks) {
  struct Case {
    std::string text, safe;
  };
  const Case cases[] = {
      {"brief.txt", "brief.txt"},
      {"a\x1b[2Jb", "a?[2Jb"},
      {"tab\tnew\nline\rdel\x7f", "tab?new?line?del?"},
      {"c1\xc2\x9b"
       "31m",
       "c1?31m"},  // U+009B, the one-byte CSI
      {"gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0",
       "gr\xc3\xbc\xc3\x9f"
       "e \xc2\xa0"},  // letters and NBSP stay
      {"\xc2", "\xc2"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalSafe(c.text), c.safe) << c.text;
}

}  // namespace
}  // namespace console
