#include "quox/codec_messages.h"

#include <string_view>

#include "platform/assert.h"
#include "platform/dos_error.h"
#include "platform/process.h"

namespace quox {

namespace {

// Bell, blank lines and the two lines, byte for byte as the codec has always
// shown them.
constexpr std::string_view DiskErrorMessage =
    "\r\n\n\a"
    "SEVERE DISK I/O ERROR IN MODULE: TRAQ1213.OBJ COMPRESS/DECOMPRESS"
    "\r\n\n"
    "CLEANING UP AND RETURNING TO CALLING ROUTINE"
    "\r\n\n\a";

void showDiskError(console::Console& console, const platform::DosError& error) {
  console.clearScreen();
  // Through the console: on a terminal, during the screen copy of a run, the
  // message lands on the alternate screen and is shown again, after the
  // clear, when the copy is left.
  console.writeMessageBytes(DiskErrorMessage);
  console.writeMessage(platform::reasonText(error));
}

}  // namespace

int reportCodecFailure(console::Console& console, const lzw::Outcome& outcome, const std::string& sourceName) {
  switch (outcome.status) {
    case lzw::Status::InputNotOpened:
      console.writeMessage(outcome.inputName + " Datei nicht gefunden");
      return platform::ExitNotDone;
    case lzw::Status::Damaged: console.writeMessage("Fehler in Datei " + sourceName); return platform::ExitNotDone;
    case lzw::Status::DiskError:
      QUOX_ASSERT(outcome.diskError.has_value());
      showDiskError(console, *outcome.diskError);
      return outcome.diskError->code();
    case lzw::Status::Completed:
    case lzw::Status::NotSmaller: break;
  }
  platform::assertionFailed("the outcome ends the run", __FILE__, __LINE__);
}

lzw::Progress progressOn(console::Console& console) {
  return [&console](std::uint64_t bytes) { console.advanceProgress(bytes); };
}

}  // namespace quox
