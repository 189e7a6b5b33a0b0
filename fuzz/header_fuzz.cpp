// Any file as an encoded file: the header probe, read and parse with the
// checks the decode pipeline makes before it asks for the password, in its
// order. A file is read twice, into run states whose buffers hold different
// leftovers; a header the checks accept must come out the same both times,
// or a field was taken from buffer positions that the file never filled.
#include <algorithm>
#include <memory>
#include <span>

#include "container/cipher.h"
#include "container/coding_state.h"
#include "container/container_format.h"
#include "container/header.h"
#include "fuzz/fuzz_support.h"

namespace {

using H = container::ContainerHeader;

// What the decoder makes of the file. A header length above the buffer and a
// header that does not hold together are one verdict: both give "Fehler in
// Datei", and which of the two a cut file gives depends on leftovers.
enum class Verdict { TooShort, NoSignature, Damaged, KeyTablesDiffer, Accepted };

// The decoder's checks up to the password question, on the first bytes of
// the file as the decoder reads them.
Verdict check(container::CodingState& state, std::span<const std::uint8_t> file) {
  if (file.size() < H::SignatureLength) return Verdict::TooShort;
  const std::span<const std::uint8_t> start = file.first(std::min(file.size(), container::HeaderBufferSize));
  if (!container::hasSignature(start)) return Verdict::NoSignature;
  const std::uint16_t headerLength = container::probeHeaderLength(state, start);
  if (headerLength > container::HeaderBufferSize) return Verdict::Damaged;
  container::readHeader(state, start, headerLength);
  container::parseHeader(state);
  if (!container::headerIsConsistent(state, file.size())) return Verdict::Damaged;
  const auto depth = static_cast<std::size_t>(state.keyDepth);
  if (!std::equal(state.keyTable1.begin(), state.keyTable1.begin() + depth, state.keyTable2.begin()))
    return Verdict::KeyTablesDiffer;
  return Verdict::Accepted;
}

std::unique_ptr<container::CodingState> stateWithLeftovers(std::uint8_t fill) {
  auto state = std::make_unique<container::CodingState>();
  state->headerBuffer.fill(fill);
  state->keyTable1.fill(fill);
  state->keyTable2.fill(static_cast<std::uint8_t>(~fill));
  state->headerLength = fill;
  return state;
}

bool sameKeys(const container::CodingState& a, const container::CodingState& b) {
  const auto depth = static_cast<std::size_t>(a.keyDepth);
  return std::equal(a.keyTable1.begin(), a.keyTable1.begin() + depth, b.keyTable1.begin()) &&
         std::equal(a.keyTable2.begin(), a.keyTable2.begin() + depth, b.keyTable2.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  auto zeros = stateWithLeftovers(0x00);
  auto ones = stateWithLeftovers(0xFF);
  const Verdict verdict = check(*zeros, file);
  FUZZ_CHECK(check(*ones, file) == verdict);
  FUZZ_CHECK((verdict == Verdict::TooShort) == (size < H::SignatureLength));
  if (verdict < Verdict::KeyTablesDiffer) return 0;

  // Past the consistency check every field comes from the file.
  const container::CodingState& s = *zeros;
  FUZZ_CHECK(s.password == ones->password);
  FUZZ_CHECK(s.packFlag == ones->packFlag);
  FUZZ_CHECK(s.keyDepth == ones->keyDepth);
  FUZZ_CHECK(s.headerLength == ones->headerLength);
  FUZZ_CHECK(verdict == Verdict::KeyTablesDiffer || sameKeys(s, *ones));
  FUZZ_CHECK(s.keyDepth >= H::MinKeyDepth && s.keyDepth <= H::MaxKeyDepth);
  FUZZ_CHECK(s.password.size() <= static_cast<std::size_t>(H::MaxPasswordLength));
  FUZZ_CHECK(s.headerLength >= H::MinHeaderLength && s.headerLength <= H::MaxHeaderLength);
  FUZZ_CHECK(static_cast<std::uint64_t>(s.headerLength) <= size);
  // The header strip relies on the header lying inside the first block.
  FUZZ_CHECK(static_cast<std::size_t>(s.headerLength) <= container::DataBlockSize);
  // The payload check comes from the header alone, whatever the buffer held
  // before it.
  const int p = static_cast<int>(s.password.size());
  FUZZ_CHECK(container::payloadCheckOf(s.headerBuffer, p, s.keyDepth) ==
             container::payloadCheckOf(ones->headerBuffer, p, s.keyDepth));
  if (verdict != Verdict::Accepted) return 0;

  // The cipher can run with what the header gives it, block after block.
  for (int block = 0; block < 2; ++block) {
    container::decipherBlock(*zeros);
    FUZZ_CHECK(zeros->keyIndex < static_cast<std::uint32_t>(zeros->keyDepth));
  }
  return 0;
}
