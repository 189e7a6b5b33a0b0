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

void Codec::diskErrorExit(const platform::DosError& error) {
  if (console_ == nullptr) return;
  console_->clearScreen();
  // Through the console: on a terminal, during the screen copy of a run, the
  // message lands on the alternate screen and is shown again, after the
  // clear, when the copy is left.
  console_->writeMessageBytes(DiskErrorMessage);
  console_->writeMessage(platform::reasonText(error.code(), error.path()));
}

}  // namespace lzw
