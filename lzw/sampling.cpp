#include "lzw/sampling.h"

#include <memory>
#include <new>

#include "lzw/codec.h"
#include "platform/dos_error.h"
#include "platform/file.h"

namespace lzw {

namespace {

// The codec and its dictionary, from the heap for one decision: together
// about 300 KiB.
struct SampleCompressor {
  Codec codec;
  CompressWorkArea workArea;

  // Compresses `bytes` from one in-memory file into another, given up as
  // soon as the stream reaches their length.
  bool shrinks(std::span<const std::uint8_t> bytes) {
    try {
      platform::File input = platform::File::createInMemory("lzw sample");
      input.write(bytes.data(), bytes.size());
      input.seek(0);
      platform::File output = platform::File::createInMemory("lzw sample stream");
      return codec.lzwCompress(input, output, 0, workArea, MaxCodeWidth, bytes.size()).status !=
             Status::NotSmaller;
    } catch (const platform::DosError&) {
      return true;  // no memory for the files: the whole is tried
    }
  }
};

std::unique_ptr<SampleCompressor> newSampleCompressor() {
  return std::unique_ptr<SampleCompressor>(new (std::nothrow) SampleCompressor);
}

}  // namespace

std::vector<SampleSpan> sampleLayout(std::uint64_t size) {
  static_assert(SampledSourceSize >= SampleCount * SampleLength, "samples never overlap");
  std::vector<SampleSpan> spans;
  if (size < SampledSourceSize) return spans;
  const std::uint64_t lastOffset = size - SampleLength;
  for (std::size_t i = 0; i < SampleCount; ++i)
    spans.push_back({lastOffset / (SampleCount - 1) * i + lastOffset % (SampleCount - 1) * i / (SampleCount - 1),
                     SampleLength});
  return spans;
}

bool storeWithoutCompressing(std::uint64_t size, const SampleReader& readSample) {
  const std::vector<SampleSpan> layout = sampleLayout(size);
  if (layout.empty()) return false;
  const auto compressor = newSampleCompressor();
  if (!compressor) return false;
  for (const SampleSpan& span : layout) {
    const std::span<const std::uint8_t> bytes = readSample(span);
    if (bytes.size() != span.length || compressor->shrinks(bytes)) return false;
  }
  return true;
}

bool sampleShrinks(std::span<const std::uint8_t> bytes) {
  const auto compressor = newSampleCompressor();
  return !compressor || compressor->shrinks(bytes);
}

}  // namespace lzw
