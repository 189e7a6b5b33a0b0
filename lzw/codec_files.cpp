#include "lzw/codec_files.h"

#include <memory>
#include <new>
#include <string_view>

#include "lzw/codec.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"

namespace lzw {

namespace {

void requireNames(platform::Console& console, const std::string& inputName,
                  const std::string& outputName, std::string_view usage) {
  if (!inputName.empty() && !outputName.empty()) return;
  console.writeMessage("");
  console.writeMessage(usage);
  console.writeMessage("");
  throw platform::ProgramExit{1};
}

// Opens the input, or tells the user and waits for Enter (which returns at
// once when no key can come). Returns whether the input is open.
bool openInput(platform::Console& console, const std::string& inputName,
               platform::Access access, platform::File& input) {
  if (platform::File::tryOpen(inputName, access, input) == 0) return true;
  console.writeMessage(inputName + " Datei nicht gefunden");
  console.readLine();
  return false;
}

// The dictionary comes from the heap for the length of one call.
template <typename WorkArea>
std::unique_ptr<WorkArea> allocateWorkArea() {
  std::unique_ptr<WorkArea> area(new (std::nothrow) WorkArea);
  if (!area) throw platform::DosError(platform::dos::HeapOverflow, platform::site::Memory);
  return area;
}

// Expands the open input into the open output and closes the input.
Outcome expandInto(platform::Console& console, platform::File& input, platform::File& output) {
  auto workArea = allocateWorkArea<ExpandWorkArea>();
  Codec codec(console);
  const Outcome outcome = codec.lzwExpand(input, output, 0, *workArea, MaxCodeWidth);
  workArea.reset();
  input.close();
  return outcome;
}

}  // namespace

Outcome compressFile(platform::Console& console, const std::string& inputName,
                         const std::string& outputName, Shrinking shrinking) {
  requireNames(console, inputName, outputName, "Usage: testc inputfile outputfile");
  platform::File input;
  if (!openInput(console, inputName, platform::Access::ReadOnly, input))
    return Outcome::InputNotFound;
  platform::File output = platform::File::createExclusive(outputName);
  auto workArea = allocateWorkArea<CompressWorkArea>();
  // The codec's buffers live for this call only; no later call needs them.
  Codec codec(console);
  const std::uint64_t limit = shrinking == Shrinking::Required ? input.size() : NoStreamLimit;
  const Outcome outcome = codec.lzwCompress(input, output, 0, *workArea, MaxCodeWidth, limit);
  workArea.reset();
  input.close();
  output.close();
  return outcome;
}

Outcome decompressFile(platform::Console& console, const std::string& inputName,
                           const std::string& outputName) {
  requireNames(console, inputName, outputName, "Usage: testd inputfile outputfile");
  platform::File input;
  if (!openInput(console, inputName, platform::Access::ReadWrite, input))
    return Outcome::InputNotFound;
  platform::File output = platform::File::create(outputName);
  const Outcome outcome = expandInto(console, input, output);
  output.close();
  return outcome;
}

Outcome decompressFile(platform::Console& console, const std::string& inputName,
                           platform::File& output) {
  requireNames(console, inputName, output.path(), "Usage: testd inputfile outputfile");
  platform::File input;
  if (!openInput(console, inputName, platform::Access::ReadWrite, input))
    return Outcome::InputNotFound;
  return expandInto(console, input, output);
}

}  // namespace lzw
