#include "lzw/sampling.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "lzw/codec_files.h"
#include "test_support/data.h"
#include "test_support/files.h"

namespace lzw {
namespace {

using test_support::randomBytes;

std::span<const std::uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string text(std::size_t size, unsigned seed) {
  return test_support::randomWords(size, seed,
                                   {"Daten ", "werden ", "vor ", "dem ", "Verschlüsseln ", "komprimiert, ",
                                    "wenn ", "es ", "sich ", "lohnt.\n"});
}

// `source` with `part` copied in at `offset`.
std::string withPart(std::string source, std::uint64_t offset, const std::string& part) {
  source.replace(offset, part.size(), part);
  return source;
}

TEST(SampleLayout, SpreadsNonOverlappingSamplesFromTheStartToTheEnd) {
  EXPECT_TRUE(sampleLayout(0).empty());
  EXPECT_TRUE(sampleLayout(SampledSourceSize - 1).empty());
  for (const std::uint64_t size : {SampledSourceSize, 3 * SampledSourceSize + 5, (std::uint64_t{1} << 40) + 3,
                                   std::numeric_limits<std::uint64_t>::max()}) {
    SCOPED_TRACE(size);
    const std::vector<SampleSpan> spans = sampleLayout(size);
    ASSERT_EQ(spans.size(), SampleCount);
    EXPECT_EQ(spans.front().offset, 0u);
    EXPECT_EQ(spans.back().offset + spans.back().length, size);
    const std::uint64_t gap = spans[1].offset - spans[0].offset;
    for (std::size_t i = 0; i < spans.size(); ++i) {
      EXPECT_EQ(spans[i].length, SampleLength);
      if (i == 0) continue;
      EXPECT_GE(spans[i].offset, spans[i - 1].offset + SampleLength);  // no overlap
      // Evenly spread: the distances differ by a byte at most.
      const std::uint64_t distance = spans[i].offset - spans[i - 1].offset;
      EXPECT_LE(distance > gap ? distance - gap : gap - distance, 1u) << i;
    }
  }
}

// The decision on whole sources, and how many samples it took to reach it:
// the first sample that shrinks ends the sampling.
TEST(SamplingDecision, StoresOnlyWhatNoSampleShrinks) {
  const std::uint64_t size = SampledSourceSize;
  const std::vector<SampleSpan> layout = sampleLayout(size);
  const std::string random = randomBytes(size, 3);
  const std::string compressible = text(size, 4);
  // Incompressible where the samples lie, zeros everywhere else.
  std::string randomInSamplesOnly(size, '\0');
  for (const SampleSpan& span : layout)
    randomInSamplesOnly.replace(span.offset, span.length, random, span.offset, span.length);

  struct Case {
    const char* name;
    std::string source;
    bool stored;
    std::size_t samplesRead;
  };
  const Case cases[] = {
      {"random bytes", random, true, SampleCount},
      {"text", compressible, false, 1},
      {"zeros", std::string(size, '\0'), false, 1},
      {"random for three quarters, then text", withPart(random, size / 4 * 3, compressible.substr(0, size / 4)),
       false, SampleCount - SampleCount / 4 + 1},
      {"random but for one sample's stretch of text",
       withPart(random, layout[20].offset, compressible.substr(0, SampleLength)), false, 21},
      // LZW shrinks this whole file to about a third, yet every sample is
      // random: what lies between the samples is never seen.
      {"compressible only between the samples", randomInSamplesOnly, true, SampleCount},
      {"random, below the sampled size", random.substr(0, size - 1), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t read = 0;
    const bool stored = storeWithoutCompressing(c.source.size(), [&](const SampleSpan& span) {
      ++read;
      EXPECT_LE(span.offset + span.length, c.source.size());
      return bytesOf(c.source).subspan(span.offset, span.length);
    });
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(read, c.samplesRead);
  }
  EXPECT_TRUE(sampleShrinks(bytesOf(randomInSamplesOnly)));
}

TEST(SamplingDecision, ASourceThatEndsBeforeASampleIsTriedWhole) {
  const std::string random = randomBytes(SampledSourceSize, 5);
  // The source shrank after its size was taken: the last sample comes back short.
  const bool stored = storeWithoutCompressing(SampledSourceSize, [&](const SampleSpan& span) {
    const std::span<const std::uint8_t> all = bytesOf(random).first(random.size() - 1);
    return all.subspan(span.offset, std::min<std::uint64_t>(span.length, all.size() - span.offset));
  });
  EXPECT_FALSE(stored);
}

// A sample shrinks exactly when the codec's stream of it, as compressFile
// writes it, is shorter than the sample: random bytes followed by more and
// more zeros cross from growing to shrinking.
TEST(SampleShrinks, AgreesWithTheStreamLengthByteForByte) {
  test_support::ScratchDirectory dir;
  const std::string random = randomBytes(1000, 21);
  bool sawGrowing = false, sawShrinking = false;
  for (std::size_t zeros = 0; zeros < 1000; zeros += 3) {
    const std::string sample = random + std::string(zeros, '\0');
    test_support::writeFile(dir.file("in"), sample);
    ::unlink(dir.file("stream").c_str());
    ASSERT_EQ(compressFile(dir.file("in"), dir.file("stream")).status, Status::Completed);
    const bool shorter = test_support::readFile(dir.file("stream")).size() < sample.size();
    EXPECT_EQ(sampleShrinks(bytesOf(sample)), shorter) << zeros << " zeros";
    (shorter ? sawShrinking : sawGrowing) = true;
  }
  EXPECT_TRUE(sawGrowing && sawShrinking);
  EXPECT_FALSE(sampleShrinks({}));  // the stream of nothing is still 3 bytes
}

}  // namespace
}  // namespace lzw
