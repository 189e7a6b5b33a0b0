// Any bytes compressed and expanded again, in memory, must come back
// unchanged. The first byte chooses the largest code width (9 to 13, its
// value modulo 5) and the length of the pieces the input comes in (its
// value / 5 modulo 8: all at once, or short pieces that end anywhere); the
// rest is the data. The stream must be the one the slow reference
// compressor writes, the slow reference reader must read it back to the
// data too, and a compression that must shrink (its limit the data's
// length) must be given up exactly when the stream would reach that
// length, having written no more than a start of the stream.
#include <array>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/lzw_reference.h"
#include "lzw/codec.h"
#include "test_support/lzw_reference.h"

namespace {

constexpr std::array<std::size_t, 8> PieceLengths = {~std::size_t{0}, 1, 2, 5, 8, 13, 4096, lzw::CodecBufferSize};

std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const auto compressArea = std::make_unique<lzw::CompressWorkArea>();
  static const auto expandArea = std::make_unique<lzw::ExpandWorkArea>();
  const int maxWidth = lzw::MinCodeWidth + data[0] % 5;
  const std::size_t pieceLength = PieceLengths[data[0] / 5 % PieceLengths.size()];
  const std::span<const std::uint8_t> original(data + 1, size - 1);
  const std::string_view originalText(reinterpret_cast<const char*>(original.data()), original.size());

  lzw::SpanSource input(original, pieceLength);
  lzw::VectorSink stream;
  FUZZ_CHECK(lzw::lzwCompress(input, stream, *compressArea, maxWidth).status == lzw::Status::Completed);
  const std::string compressed = textOf(stream.bytes());
  FUZZ_CHECK(compressed == test_support::lzw_reference::referenceStream(originalText, maxWidth));

  lzw::SpanSource streamInput(stream.bytes(), pieceLength);
  lzw::VectorSink back;
  FUZZ_CHECK(lzw::lzwExpand(streamInput, back, *expandArea, maxWidth).status == lzw::Status::Completed);
  FUZZ_CHECK(back.bytes() == std::vector<std::uint8_t>(original.begin(), original.end()));
  FUZZ_CHECK(fuzz_reference::expandStream(compressed, maxWidth) == std::string(originalText));

  lzw::SpanSource limitedInput(original, pieceLength);
  lzw::VectorSink limited;
  const lzw::Status status =
      lzw::lzwCompress(limitedInput, limited, *compressArea, maxWidth, original.size()).status;
  FUZZ_CHECK((status == lzw::Status::NotSmaller) == (compressed.size() >= original.size()));
  if (status == lzw::Status::Completed) FUZZ_CHECK(limited.bytes() == stream.bytes());
  else
    FUZZ_CHECK(status == lzw::Status::NotSmaller &&
               (limited.bytes().empty() || limited.bytes().size() < original.size()) &&
               compressed.compare(0, limited.bytes().size(), textOf(limited.bytes())) == 0);
  return 0;
}
