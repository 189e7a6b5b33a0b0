// Any bytes as a compressed stream for lzwExpand, in memory. The first byte
// chooses the largest code width (9 to 13, its value modulo 5), how many
// bytes before the stream are passed over (0 to 3, its value / 5 modulo 4)
// and the length of the pieces the input comes in (its value / 20 modulo
// 8: all at once, or pieces that end inside codes and inside the reader's
// 8-byte loads); the rest is the input. The expansion must end, completed
// or damaged, exactly when the slow reference reader says so, with the same
// bytes; and it must depend neither on what the work area held before nor
// on the pieces.
#include <array>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/lzw_reference.h"
#include "lzw/codec.h"

namespace {

constexpr std::array<std::size_t, 8> PieceLengths = {~std::size_t{0}, 1, 3, 7, 8, 9, 4096, lzw::CodecBufferSize};

struct Expansion {
  lzw::Status status;
  std::vector<std::uint8_t> output;
};

Expansion expand(std::span<const std::uint8_t> stream, std::size_t pieceLength, int maxWidth,
                 std::uint8_t leftover) {
  static const auto area = std::make_unique<lzw::ExpandWorkArea>();
  std::memset(area.get(), leftover, sizeof *area);
  lzw::SpanSource input(stream, pieceLength);
  lzw::VectorSink output;
  const lzw::Status status = lzw::lzwExpand(input, output, *area, maxWidth).status;
  return {status, output.bytes()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int maxWidth = lzw::MinCodeWidth + data[0] % 5;
  const std::size_t skipped = std::min<std::size_t>(data[0] / 5 % 4, size - 1);
  const std::size_t pieceLength = PieceLengths[data[0] / 20 % PieceLengths.size()];
  const std::span<const std::uint8_t> stream(data + 1 + skipped, size - 1 - skipped);

  const Expansion first = expand(stream, pieceLength, maxWidth, 0x00);
  FUZZ_CHECK(first.status == lzw::Status::Completed || first.status == lzw::Status::Damaged);
  const auto expected =
      fuzz_reference::expandStream({reinterpret_cast<const char*>(stream.data()), stream.size()}, maxWidth);
  FUZZ_CHECK((first.status == lzw::Status::Completed) == expected.has_value());
  if (expected) FUZZ_CHECK(std::string(first.output.begin(), first.output.end()) == *expected);
  // Other leftovers in the work area, and the input whole.
  const Expansion second = expand(stream, ~std::size_t{0}, maxWidth, 0xA5);
  FUZZ_CHECK(second.status == first.status);
  if (expected) FUZZ_CHECK(second.output == first.output);
  return 0;
}
