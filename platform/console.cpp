/*
 * Sends bytes to the terminal or standard output and turns input bytes into key codes. Output goes
 * through one loop that copes with partial writes; input is read a byte at a time by readKey,
 * which readLine repeats up to Enter. The end of input and a preceding carriage return are
 * remembered between calls.
 */
#include "platform/console.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a console that cannot be written has no one to tell
    // A write may take only part: if 4 of 10 bytes went out, the next turn sends the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Console Console::openProcessConsole() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    Console console(tty, STDIN_FILENO);
    // Set only here, so the destructor closes /dev/tty but never standard output or a descriptor
    // passed in.
    console.ownsOutput_ = true;
    return console;
  }
  return Console(STDOUT_FILENO, STDIN_FILENO);
}

Console::Console(int outputFd, int inputFd)
    : outputFd_(outputFd), inputFd_(inputFd), outputIsTerminal_(::isatty(outputFd) == 1) {}

Console::Console(Console&& other) noexcept
    : outputFd_(other.outputFd_),
      inputFd_(other.inputFd_),
      ownsOutput_(other.ownsOutput_),
      outputIsTerminal_(other.outputIsTerminal_),
      inputEnded_(other.inputEnded_),
      pendingScanCode_(other.pendingScanCode_),
      lastWasCarriageReturn_(other.lastWasCarriageReturn_) {
  // The moved-from console gives up the descriptor, so it is closed only once.
  other.ownsOutput_ = false;
  other.outputFd_ = -1;
}

Console::~Console() {
  if (ownsOutput_ && outputFd_ >= 0) ::close(outputFd_);
}

void Console::write(std::string_view bytes) { writeAll(outputFd_, bytes); }

void Console::writeLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  writeAll(outputFd_, line);
}

void Console::clearScreen() {
  if (outputIsTerminal_) writeAll(outputFd_, "\x1b[2J");  // ED 2: erase all, cursor stays
}

bool Console::keyWaiting() {
  if (pendingScanCode_ >= 0) return true;
  if (inputEnded_) return false;
  pollfd p{inputFd_, POLLIN, 0};
  // The zero timeout makes this a mere look. A hangup counts as ready too, so readKey may then
  // return EndOfInput.
  return ::poll(&p, 1, 0) > 0;
}

int Console::readKey() {
  if (pendingScanCode_ >= 0) {
    const int code = pendingScanCode_;
    pendingScanCode_ = -1;
    return code;
  }
  for (;;) {
    if (inputEnded_) return EndOfInput;
    unsigned char byte = 0;
    const ssize_t n = ::read(inputFd_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Errors end the input as well, and for good: later calls return without reading.
      inputEnded_ = true;
      return EndOfInput;
    }
    // CR, LF and CR LF each count as one Enter.
    if (byte == '\n') {
      // Drops the LF of a CR LF pair, once: CR LF LF gives 13 twice.
      if (lastWasCarriageReturn_) {
        lastWasCarriageReturn_ = false;
        continue;
      }
      return 13;
    }
    lastWasCarriageReturn_ = byte == '\r';
    return byte;
  }
}

void Console::readLine() {
  for (;;) {
    const int key = readKey();
    if (key == 13 || key == EndOfInput) return;
  }
}

}  // namespace platform
