#include <cstdio>
#include <string_view>
#include <unistd.h>

#include "lzw/codec.h"

namespace lzw {

namespace {

// Bell, blank lines and the two lines, byte for byte as the codec has always
// shown them.
constexpr std::string_view DiskErrorMessage =
    "\r\n\n\a"
    "SEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS"
    "\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE"
    "\r\n\n\a";

}  // namespace

void Codec::diskErrorExit() {
  console_.clearScreen();
  // When standard output is the console's terminal, the console writes the
  // message: during the screen copy of a run it lands on the alternate
  // screen, and only what the console wrote is shown again when the copy is
  // left, after the clear. Written past the console, it would be lost.
  if (console_.isTerminal() && ::isatty(STDOUT_FILENO) == 1) {
    std::fflush(stdout);
    console_.write(DiskErrorMessage);
    return;
  }
  // Standard output whatever the console is, as the fatal error report: a
  // script that runs the program sees the message in its output.
  std::fwrite(DiskErrorMessage.data(), 1, DiskErrorMessage.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lzw
