// Control sequences sent here (the terminal's modes are in terminal.cpp):
//   ESC [ 2 J    erase the whole screen; the cursor stays
//   ESC [ K      erase to the end of the line (the status line)
//   ESC [ n A    cursor up n rows         } moveCursor
//   ESC [ n B    cursor down n rows       }
//   ESC [ n C    cursor right n columns   } after a carriage return
#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <ctime>

#include "console/progress.h"
#include "platform/descriptor_output.h"
#include "platform/exit_hooks.h"
#include "platform/process.h"

namespace console {

namespace {

void writeAll(int fd, std::string_view bytes) { platform::writeFully(fd, bytes.data(), bytes.size()); }

// Writes all of `bytes` to the console's own terminal `fd`, which never waits
// (O_NONBLOCK), while `block` holds the signals back, so that no handler
// writes in the middle of them. Room is waited for in slices, which also
// sees room that comes back without a wake-up: the terminal's flush of its
// output on Ctrl-C frees it silently, and a write that waited for the
// wake-up could wait for ever with the signals held back. A terminal that takes nothing for
// a second lets the signals in while it waits: the run stays one that a
// signal can end, at the price of the rest of these bytes.
void writeWhole(int fd, std::string_view bytes, const platform::SignalBlock& block) {
  int waited = 0;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      waited = 0;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd room{fd, POLLOUT, 0};
      const timespec slice{0, long{platform::WaitSliceMilliseconds} * 1000000};
      ::ppoll(&room, 1, &slice, waited >= 1000 ? &block.previous() : nullptr);
      waited += platform::WaitSliceMilliseconds;
      continue;
    }
    return;  // a terminal that is gone has no one to tell
  }
}

int terminalWidth(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Zeros the bytes of `buffer` between its end and its capacity.
void wipeSlack(std::string& buffer) {
  const std::size_t size = buffer.size();
  buffer.resize(buffer.capacity());
  platform::wipeMemory(buffer.data() + size, buffer.size() - size);
  buffer.resize(size);
}

std::string move(int n, char final) { return "\x1b[" + std::to_string(n) + final; }

// True when `fd` is the terminal that `terminalFd` is. /dev/tty has a
// device number of its own, so the controlling terminal is told by its
// session: a terminal whose session is ours is our controlling terminal.
bool isSameTerminal(int fd, int terminalFd) {
  if (fd == terminalFd) return true;
  if (::isatty(fd) != 1 || ::isatty(terminalFd) != 1) return false;
  struct stat a {};
  struct stat b {};
  if (::fstat(fd, &a) == 0 && ::fstat(terminalFd, &b) == 0 && a.st_rdev == b.st_rdev) return true;
  const pid_t session = ::getsid(0);
  return ::tcgetsid(fd) == session && ::tcgetsid(terminalFd) == session;
}

}  // namespace

std::string terminalSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      safe += '?';
    } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      safe += '?';  // U+0080 to U+009F, which a UTF-8 terminal obeys as controls
      ++i;
    } else {
      safe += text[i];
    }
  }
  return safe;
}

std::string lineFor(std::string_view text, bool terminal) {
  std::string line = terminal ? terminalSafe(text) : std::string(text);
  line += terminal ? "\r\n" : "\n";
  return line;
}

Console Console::openProcessConsole() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    Console console(tty, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
    console.ownsOutput_ = true;
    // Its own open of the terminal, which no other program shares: its
    // writes may return instead of waiting (writeWhole).
    const int flags = ::fcntl(tty, F_GETFL);
    console.outputNeverWaits_ = flags >= 0 && ::fcntl(tty, F_SETFL, flags | O_NONBLOCK) == 0;
    return console;
  }
  return Console(STDERR_FILENO, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}

Console::Console(int outputFd, int inputFd, int resultFd, int messageFd)
    : outputFd_(outputFd),
      inputFd_(inputFd),
      resultFd_(resultFd < 0 ? outputFd : resultFd),
      messageFd_(messageFd < 0 ? outputFd : messageFd),
      terminal_(std::make_unique<Terminal>(outputFd, inputFd)) {
  outputIsTerminal_ = terminal_->outputIsTerminal();
  resultsToConsole_ = isSameTerminal(resultFd_, outputFd_);
  messagesToConsole_ = isSameTerminal(messageFd_, outputFd_);
  resultStreamIsTerminal_ = ::isatty(resultFd_) == 1;
  messageStreamIsTerminal_ = ::isatty(messageFd_) == 1;
  keysFromTerminal_ = terminal_->inputIsTerminal();
  decoder_ = std::make_unique<KeyDecoder>(keysFromTerminal_);
  if (outputIsTerminal_) {
    width_ = terminalWidth(outputFd);
    termios settings{};
    newlineReturns_ = ::tcgetattr(outputFd, &settings) == 0 && (settings.c_oflag & OPOST) != 0 &&
                      (settings.c_oflag & ONLCR) != 0;
  } else {
    newlineReturns_ = true;  // a line there ends in a line feed alone
  }
}

Console::Console(Console&& other) noexcept
    : outputFd_(other.outputFd_),
      inputFd_(other.inputFd_),
      resultFd_(other.resultFd_),
      messageFd_(other.messageFd_),
      resultsToConsole_(other.resultsToConsole_),
      messagesToConsole_(other.messagesToConsole_),
      resultStreamIsTerminal_(other.resultStreamIsTerminal_),
      messageStreamIsTerminal_(other.messageStreamIsTerminal_),
      ownsOutput_(other.ownsOutput_),
      outputNeverWaits_(other.outputNeverWaits_),
      outputIsTerminal_(other.outputIsTerminal_),
      keysFromTerminal_(other.keysFromTerminal_),
      newlineReturns_(other.newlineReturns_),
      terminal_(std::move(other.terminal_)),
      width_(other.width_),
      column_(other.column_),
      lines_(other.lines_),
      copyStartLines_(other.copyStartLines_),
      copyStartColumn_(other.copyStartColumn_),
      progress_(other.progress_),
      decoder_(std::move(other.decoder_)),
      inputBuffer_(std::move(other.inputBuffer_)),
      lastInput_(other.lastInput_),
      pendingCodes_(std::move(other.pendingCodes_)),
      inputEnded_(other.inputEnded_),
      signalKeys_(other.signalKeys_),
      scanCodeNext_(other.scanCodeNext_) {
  other.ownsOutput_ = false;
  other.outputFd_ = -1;
}

Console::~Console() {
  // Keys typed ahead and never read may be a password's.
  platform::wipeMemory(inputBuffer_.data(), inputBuffer_.capacity());
  platform::wipeMemory(pendingCodes_.data(), pendingCodes_.capacity());
  terminal_.reset();  // puts the terminal back while the output is still open
  if (ownsOutput_ && outputFd_ >= 0) ::close(outputFd_);
}

// --- Output ---------------------------------------------------------------

void Console::follow(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '\r') {
      column_ = 0;
    } else if (b == '\n') {
      ++lines_;  // at the last row the screen scrolls: the text moves up instead
      if (newlineReturns_) column_ = 0;
    } else if (b == '\b') {
      if (column() > 0) column_ = column() - 1;
    } else if (b == '\t') {
      column_ = std::min(width_ - 1, (column() / 8 + 1) * 8);
    } else if (b < 0x20 || b == 0x7F || (b & 0xC0) == 0x80) {
      // Other controls and UTF-8 continuation bytes do not move the cursor.
    } else {
      if (column_ >= width_) {  // the character goes to the next line
        ++lines_;
        column_ = 0;
      }
      ++column_;
    }
  }
}

void Console::write(std::string_view bytes) {
  {
    // A signal that ends the run puts the terminal back from its handler,
    // which runs on this thread only (every other thread blocks every
    // signal): held back until the bytes are out, it never cuts a line or a
    // control sequence short with the terminal's own.
    platform::SignalBlock block;
    clearStatus();
    follow(bytes);
    // Noted before it is written, so that a signal in between cannot lose it.
    if (terminal_->alternateScreenShown()) terminal_->noteWritten(bytes, lines_ - copyStartLines_);
    if (outputNeverWaits_) return writeWhole(outputFd_, bytes, block);
  }
  // A console on descriptors of others' (tests, standard error) writes as
  // they block, and a signal may cut the write short.
  writeAll(outputFd_, bytes);
}

void Console::writeLine(std::string_view text) { write(lineFor(text, outputIsTerminal_)); }

bool Console::writeStreamLine(int fd, bool terminal, std::string_view text) {
  const std::string line = lineFor(text, terminal);
  return platform::writeFullyOrFail(fd, line.data(), line.size());
}

bool Console::writeResult(std::string_view text) {
  if (!resultsToConsole_) return writeStreamLine(resultFd_, resultStreamIsTerminal_, text);
  writeLine(text);
  return true;
}

bool Console::writeResultRecord(std::string_view text, char end) {
  const bool terminal = resultsToConsole_ ? outputIsTerminal_ : resultStreamIsTerminal_;
  std::string record = terminal ? terminalSafe(text) : std::string(text);
  record += end;
  if (!resultsToConsole_) return platform::writeFullyOrFail(resultFd_, record.data(), record.size());
  write(record);
  return true;
}

void Console::writeMessage(std::string_view text) {
  if (messagesToConsole_) {
    writeLine(text);
  } else {
    writeStreamLine(messageFd_, messageStreamIsTerminal_, text);
  }
}

void Console::writeMessageBytes(std::string_view bytes) {
  if (messagesToConsole_) {
    write(bytes);
  } else {
    platform::writeFully(messageFd_, bytes.data(), bytes.size());
  }
}

void Console::sendControl(std::string_view bytes) {
  {
    platform::SignalBlock block;  // as for write
    clearStatus();
    if (terminal_->alternateScreenShown()) terminal_->noteWritten(bytes, lines_ - copyStartLines_);
    if (outputNeverWaits_) return writeWhole(outputFd_, bytes, block);
  }
  writeAll(outputFd_, bytes);
}

void Console::clearScreen() {
  if (outputIsTerminal_) sendControl("\x1b[2J");
}

// --- Status line ---------------------------------------------------------------

void Console::showStatus(std::string_view text) {
  if (!outputIsTerminal_ || column_ != 0) return;
  // The width now: it follows a window that changes its size.
  const std::size_t room = static_cast<std::size_t>(std::max(1, terminalWidth(outputFd_) - 1));
  const std::string safe = terminalSafe(text);
  std::size_t cut = 0;
  std::size_t characters = 0;
  while (cut < safe.size() && characters < room) {
    ++cut;
    while (cut < safe.size() && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80) ++cut;
    ++characters;
  }
  // Carriage return, the text, erase to the end of the line, carriage return:
  // the cursor is where it was, at the start of the line.
  std::string line = "\r";
  line.append(safe, 0, cut);
  line += "\x1b[K\r";
  terminal_->showStatus(line);
}

void Console::clearStatus() { terminal_->eraseStatus(); }

void Console::advanceProgress(std::uint64_t bytes) {
  if (progress_ != nullptr) progress_->advance(bytes);
}

// --- Cursor and screen copy -------------------------------------------------

Console::CursorPosition Console::cursorPosition() const {
  return {static_cast<std::uint8_t>(column()), static_cast<std::uint8_t>(lines_)};
}

void Console::moveCursor(CursorPosition to) {
  const CursorPosition now = cursorPosition();
  if (to == now && column_ < width_) return;
  const auto rows = static_cast<std::int8_t>(static_cast<std::uint8_t>(to.row - now.row));
  std::string sequence;
  if (rows < 0) sequence += move(-rows, 'A');
  if (rows > 0) sequence += move(rows, 'B');
  sequence += '\r';
  if (to.column > 0) sequence += move(to.column, 'C');
  lines_ += static_cast<unsigned long>(static_cast<long>(rows));
  column_ = std::min<int>(to.column, width_ - 1);
  if (outputIsTerminal_) sendControl(sequence);
}

void Console::hideCursor() { terminal_->hideCursor(); }
void Console::showCursor() { terminal_->showCursor(); }

void Console::beginScreenCopy() {
  if (!outputIsTerminal_ || terminal_->alternateScreenShown()) return;
  clearStatus();
  width_ = terminalWidth(outputFd_);
  copyStartLines_ = lines_;
  copyStartColumn_ = column();
  terminal_->enterAlternateScreen(copyStartColumn_);
}

void Console::endScreenCopy() {
  if (!terminal_->alternateScreenShown()) return;
  clearStatus();  // on the copy, which is erased anyway: the screen behind stays
  terminal_->leaveAlternateScreen(false);
  lines_ = copyStartLines_;
  column_ = copyStartColumn_;
}

void Console::leaveScreenCopy() {
  clearStatus();
  // What is written again leaves the cursor where it stands now.
  terminal_->leaveAlternateScreen(true);
}

bool Console::screenCopyActive() const { return terminal_ && terminal_->alternateScreenShown(); }

// --- Keyboard -----------------------------------------------------------------

void Console::fill(int timeoutMs) {
  if (inputEnded_) return;
  pollfd p{inputFd_, POLLIN, 0};
  const int ready = ::poll(&p, 1, timeoutMs);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return;
  char chunk[256];
  const ssize_t n = ::read(inputFd_, chunk, sizeof chunk);
  if (n > 0) {
    inputBuffer_.append(chunk, static_cast<std::size_t>(n));
    platform::wipeMemory(chunk, static_cast<std::size_t>(n));  // keys may be a password's
    lastInput_ = Clock::now();
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A pipe or file run dry, a hung-up terminal, no input at all: poll
    // would report it again at once forever, so it is remembered.
    inputEnded_ = true;
  }
}

bool Console::decodeBuffered() {
  while (pendingCodes_.empty() && !inputBuffer_.empty()) {
    bool complete = inputEnded_;
    if (keysFromTerminal_ && !complete)
      complete = Clock::now() - lastInput_ >= std::chrono::milliseconds(EscapeWaitMilliseconds);
    const DecodedKey key = decoder_->decode(inputBuffer_, complete);
    if (key.consumed == 0) return false;  // an unfinished key: more may come
    inputBuffer_.erase(0, key.consumed);
    pendingCodes_.append(reinterpret_cast<const char*>(key.codes), key.count);
  }
  return !pendingCodes_.empty();
}

bool Console::keyWaiting() {
  if (!pendingCodes_.empty()) return true;
  fill(0);
  return decodeBuffered();
}

int Console::readKey() {
  // The signal keys are keys while the program waits for one.
  struct SignalKeysOff {
    Terminal& terminal;
    bool after;
    SignalKeysOff(Terminal& t, bool on) : terminal(t), after(on) { terminal.setSignalKeys(false); }
    ~SignalKeysOff() { terminal.setSignalKeys(after); }
  } keys(*terminal_, signalKeys_);
  while (!decodeBuffered()) {
    if (inputEnded_ && inputBuffer_.empty()) return EndOfInput;
    if (inputBuffer_.empty() || !keysFromTerminal_) {
      fill(-1);
    } else {
      // An unfinished sequence: wait for its rest until the Escape wait is out.
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastInput_);
      fill(static_cast<int>(std::max<long>(0, EscapeWaitMilliseconds - waited.count())) + 1);
    }
  }
  const int code = static_cast<unsigned char>(pendingCodes_.front());
  pendingCodes_.erase(0, 1);
  // A terminal's key decodes to its codes all at once: a 0 with a code
  // behind it is the first of a two-code key.
  scanCodeNext_ = !scanCodeNext_ && code == key::Extended && keysFromTerminal_ && !pendingCodes_.empty();
  // The keys may be a password's: nothing of a key taken stays behind in the
  // buffers once the bytes after it have moved up.
  wipeSlack(inputBuffer_);
  wipeSlack(pendingCodes_);
  return code;
}

bool Console::takeKeysFromTerminal() {
  inputBuffer_.clear();
  pendingCodes_.clear();
  if (!outputIsTerminal_) {
    inputEnded_ = true;
    keysFromTerminal_ = false;
    return false;
  }
  if (inputFd_ != outputFd_) {
    // The input's settings go back before the terminal's are taken over.
    terminal_.reset();
    terminal_ = std::make_unique<Terminal>(outputFd_, outputFd_);
    inputFd_ = outputFd_;
  }
  keysFromTerminal_ = terminal_->inputIsTerminal();
  decoder_ = std::make_unique<KeyDecoder>(keysFromTerminal_);
  inputEnded_ = false;
  return keysFromTerminal_;
}

void Console::setSignalKeys(bool on) {
  signalKeys_ = on;
  terminal_->setSignalKeys(on);
  // A Ctrl-C typed ahead, with the last answer, came while it was a key. One
  // still in the terminal's queue stays there: what is typed ahead belongs to
  // the shell once the run is over.
  if (on && keysFromTerminal_ && inputBuffer_.find(static_cast<char>(key::CtrlC)) != std::string::npos)
    throw platform::Interrupted{};
}

int Console::readAnswerKey() {
  const bool scanCode = scanCodeNext_;
  const int code = readKey();
  if (code == key::CtrlC && keysFromTerminal_ && !scanCode) {
    if (column_ != 0) writeLine();
    throw platform::Interrupted{};
  }
  return code;
}

void Console::waitForEnter() {
  for (;;) {
    const int code = readKey();
    if (code == EndOfInput) return;
    if (code == key::Enter) {
      if (keysFromTerminal_ && outputIsTerminal_) writeLine();
      return;
    }
  }
}

}  // namespace console
