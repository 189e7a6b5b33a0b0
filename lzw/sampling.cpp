/*
 * Picks evenly spaced stretches of a large source and runs the real compressor on them in memory,
 * counting the output instead of keeping it. One heap-allocated work area serves all samples of a
 * decision, and the first sample that shrinks ends it, so only a "store" verdict costs all 32
 * trials.
 */
#include "lzw/sampling.h"

#include <memory>
#include <new>

#include "lzw/codec.h"

namespace lzw {

namespace {

// The dictionary, from the heap for one decision: about 600 KiB.
struct SampleCompressor {
  CompressWorkArea workArea;

  // Compresses `bytes` in memory, given up as soon as the stream reaches
  // their length; the stream itself is only counted.
  bool shrinks(std::span<const std::uint8_t> bytes) {
    SpanSource input(bytes);
    CountingSink output;
    // Any status but NotSmaller counts as shrinking, so an unexpected failure leads to the full
    // attempt.
    return lzwCompress(input, output, workArea, MaxCodeWidth, bytes.size()).status != Status::NotSmaller;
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
  // Quotient and remainder are scaled apart so that lastOffset * i cannot overflow. For 2097152
  // bytes, lastOffset is 2064384 = 31 * 66593 + 1, so sample 31 starts at 2064383 + 1, ending
  // exactly at the source's end.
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
