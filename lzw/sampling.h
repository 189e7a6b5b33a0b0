// Whether a large source is worth the LZW attempt, judged from samples of it
// before the whole is tried.
//
// The stream is a row of independent cycles (lzw_format.h): each starts with
// an empty dictionary, and a full one is 7935 data codes and a ClearCode,
// 96516 bits (12064.5 bytes) whatever bytes it covers. A stretch of the
// source shrinks when its cycles cover more than that each, and a sample,
// compressed from its own first byte, is a few such cycles taken where the
// sample lies. A source whose samples all fail to shrink is stored without
// the attempt; one with a sample that shrinks is compressed as any other,
// the growth guard deciding.
//
// Since a cycle's strings come from its own bytes alone, a sample is judged
// as the cycles of the whole are where it lies, up to where those cycles
// start. What sampling cannot see is the bytes between the samples: a source
// that LZW shrinks only in stretches shorter than the gap between two
// samples, all of them falling between samples, is stored though it could
// have shrunk, by at most the bytes outside the samples (size - 1 MiB). A
// longer stretch holds a whole sample, which shrinks with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace lzw {

// Sources of this many bytes or more are sampled; smaller ones are tried
// whole. Measured on random bytes, the samples of a source cost as much as
// the attempt on the whole (given up when its stream reaches the source's
// length) at about 2 MB; above that, sampling is the faster way to store.
// A sample holds a few cycles of incompressible data (a cycle of random
// bytes covers about 8.3 KB) and about one of text (some 30 KB).
inline constexpr std::uint64_t SampledSourceSize = std::uint64_t{2} << 20;
inline constexpr std::size_t SampleLength = std::size_t{32} << 10;
inline constexpr std::size_t SampleCount = 32;

struct SampleSpan {
  std::uint64_t offset;
  std::size_t length;
};

// Where the samples of a source of `size` bytes lie, in ascending order:
// none below SampledSourceSize; otherwise SampleCount spans of SampleLength,
// the first at the start, the last at the end, the others spread evenly
// between, none overlapping.
std::vector<SampleSpan> sampleLayout(std::uint64_t size);

// Reads the bytes of `span` of the source and returns them: span.length
// bytes, fewer only where the source ends sooner.
using SampleReader = std::function<std::span<const std::uint8_t>(const SampleSpan& span)>;

// True when the source of `size` bytes is to be stored without the LZW
// attempt: it is large enough to be sampled and the codec's stream of no
// sample is shorter than the sample. The samples are read in layout order
// until one shrinks. No console, no file of the run: the samples are
// compressed in memory. A sample that comes back short (the source shrank
// meanwhile) or cannot be compressed there (no memory) counts as one that
// shrinks, so that the whole is tried.
bool storeWithoutCompressing(std::uint64_t size, const SampleReader& readSample);

// True when the codec's stream of `bytes` is shorter than they are.
bool sampleShrinks(std::span<const std::uint8_t> bytes);

}  // namespace lzw
