#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/assert.h"
#include "platform/dos_error.h"

namespace lzw {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

constexpr std::uint32_t SlotMask = (std::uint32_t{1} << DictionaryHashBits) - 1;
constexpr std::uint32_t FreeSlot = 0;  // no string has a code below 258

inline void storeLittleEndian32(std::uint8_t* at, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, 4);
  } else {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Packs codes least significant bit first into the CodecOutBuffer and writes
// it in pieces. Every code completes its bytes in the buffer at once, by one
// 32-bit store at the first incomplete byte, so that no branch depends on the
// packing; the bits of the partly filled byte wait in `bits_`. The piece
// boundaries follow the byte the next code starts in, so that a disk error
// leaves the same bytes behind whatever the packing.
class CodeWriter {
 public:
  // Thrown when the stream would reach `limit` bytes: it can only grow.
  struct LimitReached {};

  CodeWriter(std::uint8_t* buffer, platform::File& output, std::uint64_t limit)
      : buffer_(buffer), output_(output), limit_(limit) {}

  // Puts a code, first writing the buffer when the code would start at
  // byte CompressFlushOffset or later.
  void put(std::uint32_t code, int width) {
    if (filled_ >= CompressFlushOffset) writePiece();
    putUnchecked(code, width);
  }

  // How many codes putUnchecked can take: each of them still starts before
  // byte CompressFlushOffset.
  std::size_t roomForCodes() const {
    constexpr std::size_t FlushBit = CompressFlushOffset * 8;
    const std::size_t bit = filled_ * 8 + static_cast<std::size_t>(bitCount_);
    return bit < FlushBit ? (FlushBit - 1 - bit) / MaxCodeWidth : 0;
  }

  // Puts a code without the check of put: only as many as roomForCodes()
  // allows, so that every code starts before byte CompressFlushOffset.
  void putUnchecked(std::uint32_t code, int width) {
    // Invariant: the code starts before byte CompressFlushOffset, so the
    // store (at most 7 + 13 bits) stays inside the buffer.
    QUOX_ASSERT(filled_ + 4 <= CodecBufferSize);
    bits_ |= code << bitCount_;
    bitCount_ += width;
    storeLittleEndian32(buffer_ + filled_, bits_);
    filled_ += static_cast<std::size_t>(bitCount_ >> 3);
    bits_ >>= bitCount_ & ~7;
    bitCount_ &= 7;
  }

  // Writes everything, the last partly filled byte included (its free bits are 0).
  void finish() {
    if (bitCount_ > 0) {
      buffer_[filled_++] = static_cast<std::uint8_t>(bits_);
      bits_ = 0;
      bitCount_ = 0;
    }
    if (written_ + filled_ >= limit_) throw LimitReached{};
    if (filled_ > 0) output_.write(buffer_, filled_);
    filled_ = 0;
  }

 private:
  // Writes the complete bytes; the partly filled one, still in `bits_`,
  // becomes byte 0.
  void writePiece() {
    if (written_ + filled_ >= limit_) throw LimitReached{};
    output_.write(buffer_, filled_);
    written_ += filled_;
    filled_ = 0;
  }

  std::uint8_t* buffer_;
  platform::File& output_;
  std::uint64_t limit_;        // the stream stops before it reaches this many bytes
  std::uint64_t written_ = 0;  // bytes written to the output
  std::size_t filled_ = 0;     // complete bytes in the buffer
  std::uint32_t bits_ = 0;     // the bits of the partly filled byte, the oldest lowest
  int bitCount_ = 0;           // below 8 between codes
};

// The dictionary knows a code by its tag, the code doubled, and the slot of
// (prefix, byte) is the prefix's tag xored with a scrambled value of the byte.
// The byte is known before the previous lookup ends, so only one xor lies
// between one lookup and the next. The strings that extend a run of equal
// bytes, whose codes follow each other, take every other slot: near each
// other, and with free slots between them where a probe ends.
inline std::uint32_t tagOf(std::uint32_t code) { return code << 1; }
inline std::uint32_t codeOf(std::uint32_t tag) { return tag >> 1; }

inline std::uint32_t byteScramble(std::uint32_t byte) { return (byte * 0x9E3779B1u) >> (32 - DictionaryHashBits); }

inline std::uint32_t stringKey(std::uint32_t prefixTag, std::uint32_t byte) {
  return (byte << (MaxCodeWidth + 1)) | prefixTag;
}

constexpr std::uint32_t NotFound = ~std::uint32_t{0};

// The tag of the string prefix + byte, or NotFound with `slot` the free slot
// where it belongs. Linear probing up to the first slot free in this cycle.
// `scramble` is byteScramble(byte).
inline std::uint32_t lookUp(const CompressWorkArea& area, std::uint32_t prefixTag, std::uint32_t byte,
                            std::uint32_t scramble, std::uint32_t& slot) {
  const std::uint32_t key = stringKey(prefixTag, byte);
  std::uint32_t at = scramble ^ prefixTag;
  for (;;) {
    const std::uint32_t held = area.slots[at];
    if (held == FreeSlot) break;
    if (area.keyOf[codeOf(held)] == key) return held;
    at = (at + 1) & SlotMask;
  }
  slot = at;
  return NotFound;
}

inline void addString(CompressWorkArea& area, std::uint32_t slot, std::uint32_t code, std::uint32_t prefixTag,
                      std::uint32_t byte) {
  area.slots[slot] = static_cast<std::uint16_t>(tagOf(code));
  area.keyOf[code] = stringKey(prefixTag, byte);
}

}  // namespace

Outcome Codec::lzwCompress(platform::File& input, platform::File& output, std::uint32_t streamOffset,
                           CompressWorkArea& workArea, int maxWidth, std::uint64_t streamLimit,
                           const Progress& progress) {
  QUOX_ASSERT(input.isOpen() && output.isOpen());
  QUOX_ASSERT(maxWidth >= MinCodeWidth && maxWidth <= MaxCodeWidth);
  try {
    output.seek(streamOffset);
    CodeWriter writer(codecOutBuffer_.data(), output, streamLimit);
    std::uint8_t* const in = codecInBuffer_.data();
    const std::uint32_t codeCount = std::uint32_t{1} << maxWidth;

    std::memset(workArea.slots.data(), 0, sizeof workArea.slots);

    writer.put(ClearCode, MinCodeWidth);
    std::size_t count = input.read(in, CodecBufferSize);
    if (progress) progress(count);
    if (count == 0) {
      // Nothing to compress: no data code, so the stream reads back empty.
      writer.put(EndCode, MinCodeWidth);
      writer.finish();
      return Outcome{Status::Completed};
    }

    int width = MinCodeWidth;
    std::uint32_t widthLimit = std::uint32_t{1} << width;
    std::uint32_t nextCode = FirstFreeCode;
    std::uint32_t prefix = tagOf(in[0]);  // as a tag
    const std::uint8_t* next = in + 1;
    const std::uint8_t* end = in + count;

    for (;;) {
      // The common case, free of calls so that its state stays in registers:
      // known strings, and new ones that neither widen the codes nor end the
      // cycle, as many bytes as surely put no code past the piece boundary.
      // Each byte's scramble is worked out in the step before, ahead of
      // that step's lookup, so that the lookup after a new string (whose
      // end the processor cannot foresee) need not wait for it: hence one
      // byte is always left for the careful way below.
      const std::size_t ahead = next != end ? static_cast<std::size_t>(end - next) - 1 : 0;
      const std::uint8_t* const stop = next + std::min(ahead, writer.roomForCodes());
      std::uint32_t byte = next != stop ? *next : 0;
      std::uint32_t scramble = byteScramble(byte);
      std::uint32_t slot = 0;
      bool newString = false;
      while (next != stop) {
        const std::uint32_t following = next[1];
        const std::uint32_t followingScramble = byteScramble(following);
        ++next;
        const std::uint32_t code = lookUp(workArea, prefix, byte, scramble, slot);
        if (code != NotFound) {
          prefix = code;
        } else {
          if (nextCode >= widthLimit) {
            newString = true;
            break;
          }
          addString(workArea, slot, nextCode++, prefix, byte);
          writer.putUnchecked(codeOf(prefix), width);
          prefix = tagOf(byte);
        }
        byte = following;
        scramble = followingScramble;
      }

      if (!newString) {
        if (next == end) {
          count = input.read(in, CodecBufferSize);
          if (progress) progress(count);
          if (count == 0) break;
          next = in;
          end = in + count;
          continue;
        }
        // The next code may start a new piece: one byte the careful way.
        byte = *next++;
        const std::uint32_t code = lookUp(workArea, prefix, byte, byteScramble(byte), slot);
        if (code != NotFound) {
          prefix = code;
          continue;
        }
      }

      // prefix + byte is new and gets the code nextCode, stored while it
      // fits the table. When that code is 2^width, the width grows after the
      // prefix has gone out or, at the largest width, the cycle ends.
      const std::uint32_t givenCode = nextCode++;
      if (givenCode < codeCount) addString(workArea, slot, givenCode, prefix, byte);
      writer.put(codeOf(prefix), width);
      if (givenCode >= widthLimit) {
        if (width < maxWidth) {
          ++width;
          widthLimit <<= 1;
        } else {
          writer.put(ClearCode, width);
          width = MinCodeWidth;
          widthLimit = std::uint32_t{1} << width;
          nextCode = FirstFreeCode;
          std::memset(workArea.slots.data(), 0, sizeof workArea.slots);
        }
      }
      prefix = tagOf(byte);
    }

    writer.put(codeOf(prefix), width);
    // The reader widens after this data code as after any other with its
    // number; the EndCode takes the width the reader will expect.
    if (nextCode >= widthLimit && width < maxWidth) ++width;
    writer.put(EndCode, width);
    writer.finish();
    return Outcome{Status::Completed};
  } catch (const CodeWriter::LimitReached&) {
    return Outcome{Status::NotSmaller};
  } catch (const platform::DosError& error) {
    return Outcome{Status::DiskError, {}, error};
  }
}

}  // namespace lzw
