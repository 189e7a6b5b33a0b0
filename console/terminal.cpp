#include "console/terminal.h"
#include "platform/assert.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/descriptor_output.h"
#include "platform/exit_hooks.h"

namespace console {

// Everything in a Record is plain data, changed only while the signals of
// exit_hooks.h are blocked, so that a handler always finds it whole.
struct Terminal::Record {
  int outputFd = -1;
  int inputFd = -1;
  bool outputIsTerminal = false;
  bool inputIsTerminal = false;
  termios saved{};  // the input's settings before the run
  termios raw{};    // the settings of the run
  bool rawOn = false;
  bool keypadOn = false;
  bool cursorHidden = false;
  bool alternateShown = false;
  bool statusShown = false;        // a status line at the cursor's line
  int switchColumn = 0;            // cursor column at the switch
  unsigned long rowsAdvanced = 0;  // since the switch
  // What was written on the alternate screen, to be written again on a way
  // out. When full, the oldest lines go: only the last screenful shows.
  static constexpr std::size_t Capacity = 32768;
  char written[Capacity];
  std::size_t writtenLength = 0;
};

namespace {

// The one Record that exit() and the signal handlers put back: the first
// Terminal alive. A global, because a second Terminal (tests) must see that
// the first one is there.
std::atomic<Terminal::Record*> active{nullptr};

// --- Async-signal-safe helpers: write(2) only, no allocation, no stdio. ---

// How long a write waits for a terminal that takes nothing: for ever on the
// work's way, a moment in a signal's handler, which must end (onStop,
// putBackOnExit; no one reads a terminal that has taken nothing that long).
constexpr int HandlerPatienceMilliseconds = 2000;
volatile std::sig_atomic_t patience = platform::WaitForever;

void writeBytes(int fd, const char* bytes, std::size_t length) {
  platform::writeFully(fd, bytes, length, static_cast<int>(patience));
}

void writeText(int fd, const char* text) { writeBytes(fd, text, std::strlen(text)); }

// Appends "ESC [ <n> <final>" to `out` (room for 16 bytes needed).
std::size_t appendMove(char* out, std::size_t at, unsigned long n, char final) {
  char digits[12];
  std::size_t count = 0;
  if (n > 9999) n = 9999;  // more than any screen has; the terminal stops at its edge
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out[at++] = '\x1b';
  out[at++] = '[';
  while (count > 0) out[at++] = digits[--count];
  out[at++] = final;
  return at;
}

void leaveAlternate(Terminal::Record& r, bool writeAgain) {
  if (!r.alternateShown) return;
  // Erase first, from the switch position on: right also on a terminal
  // that has no alternate screen and ignores the switch.
  char sequence[64];
  std::size_t at = 0;
  if (r.rowsAdvanced > 0) at = appendMove(sequence, at, r.rowsAdvanced, 'A');
  sequence[at++] = '\r';
  if (r.switchColumn > 0) at = appendMove(sequence, at, static_cast<unsigned long>(r.switchColumn), 'C');
  constexpr char Leave[] = "\x1b[J\x1b[?1049l";
  std::memcpy(sequence + at, Leave, sizeof Leave - 1);  // no terminating zero: a count goes with it
  at += sizeof Leave - 1;
  writeBytes(r.outputFd, sequence, at);
  r.alternateShown = false;
  if (writeAgain) writeBytes(r.outputFd, r.written, r.writtenLength);
  r.writtenLength = 0;
  r.rowsAdvanced = 0;
  // Some terminals note the cursor's visibility with its place at the
  // switch, and the cursor was hidden then; it is to be visible after.
  writeText(r.outputFd, "\x1b[?25h");
  r.cursorHidden = false;
}

void eraseStatusLine(Terminal::Record& r) {
  if (!r.statusShown) return;
  writeText(r.outputFd, "\r\x1b[K");
  r.statusShown = false;
}

void putBackRecord(Terminal::Record& r) {
  eraseStatusLine(r);
  leaveAlternate(r, true);
  if (r.cursorHidden) {
    writeText(r.outputFd, "\x1b[?25h");
    r.cursorHidden = false;
  }
  if (r.keypadOn) {
    writeText(r.outputFd, "\x1b>");
    r.keypadOn = false;
  }
  if (r.rawOn) {
    ::tcsetattr(r.inputFd, TCSANOW, &r.saved);
    r.rawOn = false;
  }
}

void putBackOnExit(void* record) {
  patience = HandlerPatienceMilliseconds;  // the process ends after this
  putBackRecord(*static_cast<Terminal::Record*>(record));
}

struct sigaction previousStop;
bool stopHandled = false;

// SIGTSTP (Ctrl-Z typed while no key is read, or a stop asked for from
// outside): the terminal is put back for the shell as on exit, but the texts
// of the screen copy are kept, not written again; the process stops; when it
// goes on, it takes the terminal again and shows the copy's texts on the
// alternate screen, where the run goes on. Control sequences go to a
// terminal only, never into a log file. Async-signal-safe calls only.
extern "C" void onStop(int /*signal*/) {
  const int savedErrno = errno;
  const std::sig_atomic_t patientBefore = patience;
  patience = HandlerPatienceMilliseconds;
  Terminal::Record* r = active.load();
  const bool alternate = r != nullptr && r->alternateShown;
  const bool hidden = r != nullptr && r->cursorHidden;
  const bool keypad = r != nullptr && r->keypadOn;
  const bool raw = r != nullptr && r->rawOn;
  if (r != nullptr) {
    eraseStatusLine(*r);
    if (alternate) writeText(r->outputFd, "\x1b[?1049l");
    // After leaving the alternate screen the cursor may be hidden as it was
    // at the switch, whatever it is now: shown in any case.
    if (r->outputIsTerminal) writeText(r->outputFd, "\x1b[?25h");
    if (keypad) writeText(r->outputFd, "\x1b>");
    if (raw) ::tcsetattr(r->inputFd, TCSANOW, &r->saved);
  }

  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction mine {};
  ::sigaction(SIGTSTP, &stop, &mine);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  ::raise(SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);  // stops here until SIGCONT
  ::pthread_sigmask(SIG_BLOCK, &unblock, nullptr);
  ::sigaction(SIGTSTP, &mine, nullptr);

  if (r != nullptr) {
    if (raw) ::tcsetattr(r->inputFd, TCSANOW, &r->raw);
    if (keypad) writeText(r->outputFd, "\x1b=");
    if (alternate) {
      writeText(r->outputFd, "\x1b[?1049h");
      writeBytes(r->outputFd, r->written, r->writtenLength);
    }
    if (hidden) writeText(r->outputFd, "\x1b[?25l");
  }
  patience = patientBefore;
  errno = savedErrno;
}

void installStopHandler() {
  if (::sigaction(SIGTSTP, nullptr, &previousStop) != 0 || previousStop.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = onStop;
  sigemptyset(&action.sa_mask);
  platform::ExitHook::addBlockedSignals(action.sa_mask);
  stopHandled = ::sigaction(SIGTSTP, &action, nullptr) == 0;
}

void removeStopHandler() {
  if (stopHandled) ::sigaction(SIGTSTP, &previousStop, nullptr);
  stopHandled = false;
}

}  // namespace

Terminal::Terminal(int outputFd, int inputFd) : record_(std::make_unique<Record>()) {
  Record& r = *record_;
  r.outputFd = outputFd;
  r.inputFd = inputFd;
  r.outputIsTerminal = ::isatty(outputFd) == 1;
  r.inputIsTerminal = ::isatty(inputFd) == 1;

  platform::SignalBlock block;
  Record* none = nullptr;
  if (active.compare_exchange_strong(none, &r)) {
    exitHook_ = std::make_unique<platform::ExitHook>(putBackOnExit, &r);
    installStopHandler();
  }

  if (r.inputIsTerminal && ::tcgetattr(inputFd, &r.saved) == 0) {
    termios raw = r.saved;
    raw.c_iflag &= ~tcflag_t(IXON      // no flow control: Ctrl-S and Ctrl-Q are keys
                             | IXOFF   //   and the program never sends them itself
                             | ICRNL   // Enter stays 13 and Ctrl-J stays 10
                             | INLCR   //   (no carriage-return translation
                             | IGNCR   //   in either direction)
                             | BRKINT  // a break sends no signal
                             | ISTRIP  // all eight bits: UTF-8 arrives whole
                             | INPCK | PARMRK);
    raw.c_lflag &= ~tcflag_t(ECHO        // nothing typed appears on the screen
                             | ICANON    // bytes as they come, no line editing
                             | ISIG      // Ctrl-C, Ctrl-\ and Ctrl-Z are keys (setSignalKeys)
                             | IEXTEN);  // Ctrl-V and Ctrl-O are keys too
    raw.c_cc[VMIN] = 1;                  // a read returns as soon as one byte is there
    raw.c_cc[VTIME] = 0;
    // The output side is left alone: the texts carry their own line ends.
    // TCSANOW: keys typed before the switch stay in the queue.
    r.raw = raw;
    r.rawOn = ::tcsetattr(inputFd, TCSANOW, &raw) == 0;
  }
  if (r.outputIsTerminal && r.inputIsTerminal) {
    writeText(outputFd, "\x1b=");
    r.keypadOn = true;
  }
}

Terminal::~Terminal() {
  putBack();
  platform::SignalBlock block;
  Record* mine = record_.get();
  if (active.compare_exchange_strong(mine, nullptr)) {
    removeStopHandler();
    exitHook_.reset();
  }
}

bool Terminal::inputIsTerminal() const { return record_->inputIsTerminal; }
bool Terminal::outputIsTerminal() const { return record_->outputIsTerminal; }

void Terminal::hideCursor() {
  if (!record_->outputIsTerminal) return;
  platform::SignalBlock block;
  record_->cursorHidden = true;
  writeText(record_->outputFd, "\x1b[?25l");
}

void Terminal::showCursor() {
  if (!record_->outputIsTerminal) return;
  platform::SignalBlock block;
  writeText(record_->outputFd, "\x1b[?25h");
  record_->cursorHidden = false;
}

void Terminal::enterAlternateScreen(int column) {
  Record& r = *record_;
  QUOX_ASSERT(r.outputIsTerminal && !r.alternateShown);
  platform::SignalBlock block;
  r.switchColumn = column;
  r.rowsAdvanced = 0;
  r.writtenLength = 0;
  writeText(r.outputFd, "\x1b[?1049h");
  r.alternateShown = true;
}

bool Terminal::alternateScreenShown() const { return record_->alternateShown; }

void Terminal::noteWritten(std::string_view bytes, unsigned long rowsAdvanced) {
  Record& r = *record_;
  if (!r.alternateShown) return;
  platform::SignalBlock block;
  r.rowsAdvanced = rowsAdvanced;
  if (bytes.size() > Record::Capacity / 2) bytes = bytes.substr(bytes.size() - Record::Capacity / 2);
  if (r.writtenLength + bytes.size() > Record::Capacity) {
    // Keep the newer half, from the start of a line on.
    std::size_t cut = r.writtenLength - Record::Capacity / 2;
    while (cut < r.writtenLength && r.written[cut - 1] != '\n') ++cut;
    std::memmove(r.written, r.written + cut, r.writtenLength - cut);
    r.writtenLength -= cut;
  }
  std::memcpy(r.written + r.writtenLength, bytes.data(), bytes.size());
  r.writtenLength += bytes.size();
}

void Terminal::showStatus(std::string_view line) {
  platform::SignalBlock block;
  record_->statusShown = true;
  writeBytes(record_->outputFd, line.data(), line.size());
}

void Terminal::eraseStatus() {
  if (!record_->statusShown) return;  // every write asks: no signal block for nothing
  platform::SignalBlock block;
  eraseStatusLine(*record_);
}

bool Terminal::statusShown() const { return record_->statusShown; }

void Terminal::leaveAlternateScreen(bool writeAgain) {
  platform::SignalBlock block;
  leaveAlternate(*record_, writeAgain);
}

void Terminal::setSignalKeys(bool on) {
  Record& r = *record_;
  const tcflag_t wanted = on ? r.saved.c_lflag & ISIG : 0;
  if (!r.rawOn || (r.raw.c_lflag & ISIG) == wanted) return;
  platform::SignalBlock block;
  r.raw.c_lflag = (r.raw.c_lflag & ~static_cast<tcflag_t>(ISIG)) | wanted;
  // TCSANOW: the keys in the queue stay; a key is taken as a signal or as a
  // key by the settings in force when it comes.
  ::tcsetattr(r.inputFd, TCSANOW, &r.raw);
}

void Terminal::putBack() {
  platform::SignalBlock block;
  putBackRecord(*record_);
}

}  // namespace console
