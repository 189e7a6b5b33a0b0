#include "lzw/codec_files.h"

#include <memory>
#include <new>

#include "lzw/codec.h"
#include "platform/dos_error.h"
#include "platform/file.h"

namespace lzw {

namespace {

// The dictionary comes from the heap for the length of one call.
template <typename WorkArea>
std::unique_ptr<WorkArea> allocateWorkArea() {
  std::unique_ptr<WorkArea> area(new (std::nothrow) WorkArea);
  if (!area) throw platform::DosError(platform::dos::HeapOverflow, platform::site::Memory);
  return area;
}

// Closes a file the codec wrote, with the check of the close, unless a disk
// error already ended the work: then that error is the one to report, and
// the file closes quietly when it goes.
void closeAfter(const Outcome& outcome, platform::File& file) {
  if (outcome.status != Status::DiskError) file.close();
}

// Expands the open input into the open output and closes the input, unless
// a disk error ended the work.
Outcome expandInto(platform::File& input, platform::File& output, const Progress& progress) {
  auto workArea = allocateWorkArea<ExpandWorkArea>();
  Codec codec;
  Outcome outcome = codec.lzwExpand(input, output, 0, *workArea, MaxCodeWidth, progress);
  workArea.reset();
  closeAfter(outcome, input);
  return outcome;
}

}  // namespace

Outcome compressFile(const std::string& inputName, const std::string& outputName, Shrinking shrinking,
                     const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadOnly, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  platform::File output = platform::File::createExclusive(outputName);
  auto workArea = allocateWorkArea<CompressWorkArea>();
  // The codec's buffers live for this call only; no later call needs them.
  Codec codec;
  const std::uint64_t limit = shrinking == Shrinking::Required ? input.size() : NoStreamLimit;
  Outcome outcome = codec.lzwCompress(input, output, 0, *workArea, MaxCodeWidth, limit, progress);
  workArea.reset();
  closeAfter(outcome, input);
  closeAfter(outcome, output);
  return outcome;
}

Outcome decompressFile(const std::string& inputName, const std::string& outputName, const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadWrite, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  platform::File output = platform::File::create(outputName);
  Outcome outcome = expandInto(input, output, progress);
  closeAfter(outcome, output);
  return outcome;
}

Outcome decompressFile(const std::string& inputName, platform::File& output, const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadWrite, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  return expandInto(input, output, progress);
}

Outcome compressFile(platform::File& input, platform::File& output, Shrinking shrinking,
                     const Progress& progress) {
  auto workArea = allocateWorkArea<CompressWorkArea>();
  Codec codec;
  const std::uint64_t limit = shrinking == Shrinking::Required ? input.size() - input.position() : NoStreamLimit;
  return codec.lzwCompress(input, output, static_cast<std::uint32_t>(output.position()), *workArea, MaxCodeWidth,
                           limit, progress);
}

Outcome decompressFile(platform::File& input, platform::File& output, const Progress& progress) {
  auto workArea = allocateWorkArea<ExpandWorkArea>();
  Codec codec;
  return codec.lzwExpand(input, output, static_cast<std::uint32_t>(input.position()), *workArea, MaxCodeWidth,
                         progress);
}

}  // namespace lzw
