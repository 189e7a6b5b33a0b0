#include <cstdio>
#include <string_view>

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
  // Standard output whatever the console is, as the fatal error report: a
  // script that runs the program sees the message in its output.
  std::fwrite(DiskErrorMessage.data(), 1, DiskErrorMessage.size(), stdout);
  std::fflush(stdout);
}

}  // namespace lzw
