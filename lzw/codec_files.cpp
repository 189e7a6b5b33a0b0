#include "lzw/codec_files.h"

#include <array>
#include <memory>
#include <new>
#include <optional>

#include "lzw/codec.h"
#include "platform/dos_error.h"
#include "platform/file.h"

namespace lzw {

namespace {

// The error of a file side's failed call, kept for the caller, since the
// codec's sources and sinks only say that a call failed.
class KeptError {
 public:
  const std::optional<platform::DosError>& error() const { return error_; }

 protected:
  template <typename Call>
  bool succeeds(Call call) {
    try {
      call();
      return true;
    } catch (const platform::DosError& error) {
      error_ = error;
      return false;
    }
  }

 private:
  std::optional<platform::DosError> error_;
};

// An open file as the codec's input, read in pieces of CodecBufferSize
// bytes from its current position.
class FileSource final : public ByteSource, public KeptError {
 public:
  explicit FileSource(platform::File& file) : file_(file) {}
  bool next(std::span<const std::uint8_t>& piece) override {
    return succeeds([&] { piece = {buffer_.data(), file_.read(buffer_.data(), buffer_.size())}; });
  }

 private:
  platform::File& file_;
  std::array<std::uint8_t, CodecBufferSize> buffer_;  // the CodecInBuffer
};

// An open file as the codec's output, written from its current position.
class FileSink final : public ByteSink, public KeptError {
 public:
  explicit FileSink(platform::File& file) : file_(file) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return succeeds([&] { file_.write(bytes.data(), bytes.size()); });
  }

 private:
  platform::File& file_;
};

// What one call needs besides the files, from the heap for the length of
// the call: the core's work area and the input's buffer.
template <typename WorkArea>
struct Run {
  explicit Run(platform::File& input, platform::File& output) : source(input), sink(output) {}
  WorkArea workArea;
  FileSource source;
  FileSink sink;

  // The core's outcome, with the error of the file that failed.
  Outcome outcome(Status status) const {
    Outcome result{status};
    if (status == Status::DiskError) result.diskError = source.error() ? source.error() : sink.error();
    return result;
  }
};

template <typename WorkArea>
std::unique_ptr<Run<WorkArea>> allocateRun(platform::File& input, platform::File& output) {
  std::unique_ptr<Run<WorkArea>> run(new (std::nothrow) Run<WorkArea>(input, output));
  if (!run) throw platform::DosError(platform::dos::HeapOverflow, platform::site::Memory);
  return run;
}

// Closes a file the codec wrote, with the check of the close, unless a disk
// error already ended the work: then that error is the one to report, and
// the file closes quietly when it goes.
void closeAfter(const Outcome& outcome, platform::File& file) {
  if (outcome.status != Status::DiskError) file.close();
}

}  // namespace

Outcome compressFile(platform::File& input, platform::File& output, Shrinking shrinking,
                     const Progress& progress) {
  std::uint64_t limit = NoStreamLimit;
  if (shrinking == Shrinking::Required) {
    const std::uint64_t size = input.size();
    const std::uint64_t position = input.position();
    limit = size > position ? size - position : 0;
  }
  const auto run = allocateRun<CompressWorkArea>(input, output);
  return run->outcome(lzwCompress(run->source, run->sink, run->workArea, MaxCodeWidth, limit, progress).status);
}

Outcome decompressFile(platform::File& input, platform::File& output, const Progress& progress) {
  const auto run = allocateRun<ExpandWorkArea>(input, output);
  return run->outcome(lzwExpand(run->source, run->sink, run->workArea, MaxCodeWidth, progress).status);
}

Outcome compressFile(const std::string& inputName, const std::string& outputName, Shrinking shrinking,
                     const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadOnly, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  platform::File output = platform::File::createExclusive(outputName);
  Outcome outcome = compressFile(input, output, shrinking, progress);
  closeAfter(outcome, input);
  closeAfter(outcome, output);
  return outcome;
}

Outcome decompressFile(const std::string& inputName, const std::string& outputName, const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadWrite, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  platform::File output = platform::File::create(outputName);
  Outcome outcome = decompressFile(input, output, progress);
  closeAfter(outcome, input);
  closeAfter(outcome, output);
  return outcome;
}

Outcome decompressFile(const std::string& inputName, platform::File& output, const Progress& progress) {
  platform::File input;
  if (platform::File::tryOpen(inputName, platform::Access::ReadWrite, input) != 0)
    return Outcome{Status::InputNotOpened, inputName};
  Outcome outcome = decompressFile(input, output, progress);
  closeAfter(outcome, input);
  return outcome;
}

}  // namespace lzw
