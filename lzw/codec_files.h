// The codec's entry points for the pipelines: a whole file compressed into
// another, or expanded back. They show nothing: the caller tells the user
// what the Outcome means.
#pragma once

#include <string>

#include "lzw/codec_outcome.h"
#include "platform/file.h"

namespace lzw {

// Whether compressFile gives up a compression that does not shrink the input.
enum class Shrinking { NotRequired, Required };

// Compresses the file `inputName` into a new `outputName`, which is created
// as a working file (platform::File::createExclusive: mode 0600, and an
// existing entry of that name fails with error 5) since the pipeline's
// working file is its only output. The input is opened read-only,
// so a write-protected file can be compressed.
// - An input that cannot be opened: InputNotOpened, naming it; the output
//   is not created.
// - An output that cannot be created, or a failed close: platform::DosError.
// - No memory for the dictionary: platform::DosError 203.
// - A disk error during the work: DiskError with the error; the output is
//   then closed without a check, the disk error being what went wrong.
// - With Shrinking::Required: NotSmaller as soon as the stream reaches the
//   input's length (it can only grow), so that such a compression costs at
//   most one partial pass.
// `progress` hears of every piece of the input read.
Outcome compressFile(const std::string& inputName, const std::string& outputName,
                     Shrinking shrinking = Shrinking::NotRequired, const Progress& progress = {});

// Compresses the open `input`, from its position to its end, into the open
// `output` from its position; neither is closed. With Shrinking::Required
// gives up (NotSmaller) as soon as the stream would reach the length of the
// input that remains. A failed read or write: DiskError with the error.
Outcome compressFile(platform::File& input, platform::File& output, Shrinking shrinking,
                     const Progress& progress = {});
// Expands the stream that starts at the position of the open `input` into
// the open `output` from its position; neither is closed.
Outcome decompressFile(platform::File& input, platform::File& output, const Progress& progress);

// Expands the compressed file `inputName` into `outputName`, which is
// created (mode 0666 less the umask) or emptied. The input is opened for
// reading and writing. The same cases as compressFile, and Damaged when the
// input is no complete stream; the output then holds an unknown part of the
// expansion. `progress` hears of every piece of the stream read.
Outcome decompressFile(const std::string& inputName, const std::string& outputName, const Progress& progress = {});
// The same into an output the caller has created and keeps: it is written
// from its current position and left open.
Outcome decompressFile(const std::string& inputName, platform::File& output, const Progress& progress = {});

}  // namespace lzw
