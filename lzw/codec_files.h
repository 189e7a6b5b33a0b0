// The codec's entry points for the pipelines: a file compressed into
// another, or expanded back. They show nothing: the caller tells the user
// what the Outcome means. Only these touch files; the cores (codec.h) work
// on bytes.
#pragma once

#include <string>

#include "lzw/codec_outcome.h"
#include "platform/file.h"

namespace lzw {

// Whether compressFile gives up a compression that does not shrink the input.
enum class Shrinking { NotRequired, Required };

// Compresses the input from its current position to its end into the
// output from its current position. Neither file is closed.
// - With Shrinking::Required: NotSmaller as soon as the stream would reach
//   the length of the input that remains (it can only grow), so that such
//   a compression costs at most one partial pass; the output then holds a
//   part of the stream.
// - A failed read or write: DiskError with the error, at once; what the
//   output received before stays, what was still buffered is lost.
// - No memory for the dictionary: platform::DosError 203.
// `progress` hears of every piece of the input read (a last 0 at its end).
Outcome compressFile(platform::File& input, platform::File& output, Shrinking shrinking = Shrinking::NotRequired,
                     const Progress& progress = {});

// Expands the stream that starts at the input's current position into the
// output from its current position; what follows the stream's EndCode is
// not read as codes. Neither file is closed. The same cases as
// compressFile, and Damaged when the input holds no complete stream: the
// output then holds an unknown part of the expansion. `progress` hears of
// every piece of the stream read.
Outcome decompressFile(platform::File& input, platform::File& output, const Progress& progress = {});

// Compresses the file `inputName` into a new `outputName`, which is created
// as a working file (platform::File::createExclusive: mode 0600, and an
// existing entry of that name fails with error 5) since the pipeline's
// working file is its only output. The input is opened read-only,
// so a write-protected file can be compressed.
// - An input that cannot be opened: InputNotOpened, naming it; the output
//   is not created.
// - An output that cannot be created, or a failed close: platform::DosError.
// - Otherwise as compressFile on open files; after a DiskError the files
//   close without a check, the disk error being what went wrong.
Outcome compressFile(const std::string& inputName, const std::string& outputName,
                     Shrinking shrinking = Shrinking::NotRequired, const Progress& progress = {});

// Expands the compressed file `inputName` into `outputName`, which is
// created (mode 0666 less the umask) or emptied. The input is opened for
// reading and writing. The same cases as the compressFile above.
Outcome decompressFile(const std::string& inputName, const std::string& outputName, const Progress& progress = {});
// The same into an output the caller has created and keeps: it is written
// from its current position and left open.
Outcome decompressFile(const std::string& inputName, platform::File& output, const Progress& progress = {});

}  // namespace lzw
