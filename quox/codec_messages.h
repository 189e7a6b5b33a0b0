// What quox tells the user when a call of the LZW codec does not complete,
// and the exit status of the run it ends; and the codec's progress fed to
// the console's meter.
#pragma once

#include <string>

#include "console/console.h"
#include "lzw/codec_outcome.h"

namespace quox {

// Shows the message of an outcome that ends the run and returns the run's
// exit status:
// - InputNotOpened: "<name> Datei nicht gefunden", status 1;
// - Damaged: "Fehler in Datei <sourceName>", status 1;
// - DiskError: the screen cleared, the codec's disk-error message, then the
//   line that names the reason and the file; the status is the error's DOS
//   number (101 for a full disk, 29 or 30 for a device that failed).
// REQUIRES: outcome.status is none of Completed and NotSmaller.
int reportCodecFailure(console::Console& console, const lzw::Outcome& outcome, const std::string& sourceName);

// A progress callback that counts the codec's bytes on `console`'s meter
// (Console::advanceProgress). The console must outlive it.
lzw::Progress progressOn(console::Console& console);

}  // namespace quox
