// The codec's entry points for the pipelines: a whole file compressed into
// another, or expanded back, with the codec's own messages.
#pragma once

#include <string>

#include "lzw/codec_outcome.h"
#include "platform/console.h"
#include "platform/file.h"

namespace lzw {

// Whether compressFile gives up a compression that does not shrink the input.
enum class Shrinking { NotRequired, Required };

// Compresses the file `inputName` into a new `outputName`, which is created
// as a working file (platform::File::createExclusive: mode 0600, and an
// existing entry of that name fails with error 5) since the pipeline's
// working file is its only output. The input is opened read-only,
// so a write-protected file can be compressed.
// - An empty name: an empty line, "Usage: testc inputfile outputfile" and an
//   empty line on the console, then platform::ProgramExit{1}.
// - An input that cannot be opened: "<inputName> Datei nicht gefunden" on
//   the console, a wait for Enter, InputNotFound.
// - An output that cannot be created, or a failed close: platform::DosError.
// - No memory for the dictionary: platform::DosError 203.
// - A disk error during the work: the disk-error message, DiskError.
// - With Shrinking::Required: NotSmaller as soon as the stream reaches the
//   input's length (it can only grow), so that such a compression costs at
//   most one partial pass.
Outcome compressFile(platform::Console& console, const std::string& inputName,
                         const std::string& outputName, Shrinking shrinking);
inline Outcome compressFile(platform::Console& console, const std::string& inputName,
                                const std::string& outputName) {
  return compressFile(console, inputName, outputName, Shrinking::NotRequired);
}

// Expands the compressed file `inputName` into `outputName`, which is
// created (mode 0666 less the umask) or emptied. The input is opened for
// reading and writing. The same cases as compressFile, with the usage line
// "Usage: testd inputfile outputfile", and Damaged when the input is no
// complete stream; the output then holds an unknown part of the expansion.
Outcome decompressFile(platform::Console& console, const std::string& inputName,
                           const std::string& outputName);
// The same into an output the caller has created and keeps: it is written
// from its current position and left open.
Outcome decompressFile(platform::Console& console, const std::string& inputName,
                           platform::File& output);

}  // namespace lzw
