#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/dos_error.h"

namespace lzw {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

constexpr std::uint32_t SlotMask = (std::uint32_t{1} << DictionaryHashBits) - 1;
constexpr int CycleShift = 21;  // bits of next byte and prefix in a slot key
constexpr std::uint32_t LastCycle = (std::uint32_t{1} << (32 - CycleShift)) - 1;

inline void storeLittleEndian32(std::uint8_t* at, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, 4);
  } else {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Packs codes least significant bit first into the CodecOutBuffer and writes
// it in pieces. Whole 32-bit words go to the buffer as they fill; the rest
// waits in `bits_`. The piece boundaries follow the byte the next code starts
// in, so that a disk error leaves the same bytes behind whatever the packing.
class CodeWriter {
 public:
  CodeWriter(std::uint8_t* buffer, platform::File& output) : buffer_(buffer), output_(output) {}

  void put(std::uint32_t code, int width) {
    if (filled_ + (bitCount_ >> 3) >= CompressFlushOffset) writePiece();
    bits_ |= std::uint64_t{code} << bitCount_;
    bitCount_ += width;
    if (bitCount_ >= 32) {
      // Invariant: a code starts at byte 8187 at the latest, so the word ends
      // at byte 8188 and stays inside the buffer.
      storeLittleEndian32(buffer_ + filled_, static_cast<std::uint32_t>(bits_));
      filled_ += 4;
      bits_ >>= 32;
      bitCount_ -= 32;
    }
  }

  // Writes everything, the last partly filled byte included (its free bits are 0).
  void finish() {
    drainWholeBytes();
    if (bitCount_ > 0) {
      buffer_[filled_++] = static_cast<std::uint8_t>(bits_);
      bits_ = 0;
      bitCount_ = 0;
    }
    if (filled_ > 0) output_.write(buffer_, filled_);
    filled_ = 0;
  }

 private:
  void drainWholeBytes() {
    while (bitCount_ >= 8) {
      buffer_[filled_++] = static_cast<std::uint8_t>(bits_);
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  // Writes the complete bytes; the partly filled one becomes byte 0.
  void writePiece() {
    drainWholeBytes();
    output_.write(buffer_, filled_);
    filled_ = 0;
  }

  std::uint8_t* buffer_;
  platform::File& output_;
  std::size_t filled_ = 0;   // complete bytes in the buffer
  std::uint64_t bits_ = 0;   // bits not yet in the buffer, the oldest lowest
  int bitCount_ = 0;
};

// compress's own hashing, the byte shifted against the prefix: cheap, and it
// spreads the strings of one prefix over neighbouring cache lines.
inline std::uint32_t slotOf(std::uint32_t byte, std::uint32_t prefix) {
  return ((byte << (DictionaryHashBits - 8)) ^ prefix) & SlotMask;
}

}  // namespace

CoreOutcome Codec::lzwCompress(platform::File& input, platform::File& output,
                               std::uint32_t streamOffset, CompressWorkArea& workArea,
                               int maxWidth) {
  try {
    output.seek(streamOffset);
    CodeWriter writer(codecOutBuffer_.data(), output);
    std::uint8_t* const in = codecInBuffer_.data();
    DictionarySlot* const slots = workArea.slots.data();
    const std::uint32_t codeCount = std::uint32_t{1} << maxWidth;

    // Cycle 0 is never current, so the cleared table is empty.
    std::memset(slots, 0, sizeof workArea.slots);
    std::uint32_t cycle = 1;

    writer.put(ClearCode, MinCodeWidth);
    std::size_t count = input.read(in, CodecBufferSize);
    if (count == 0) {
      // Nothing to compress: no data code, so the stream reads back empty.
      writer.put(EndCode, MinCodeWidth);
      writer.finish();
      return CoreOutcome::Completed;
    }

    int width = MinCodeWidth;
    std::uint32_t widthLimit = std::uint32_t{1} << width;
    std::uint32_t nextCode = FirstFreeCode;
    std::uint32_t cycleTag = cycle << CycleShift;
    std::uint32_t prefix = in[0];
    std::size_t pos = 1;

    for (;;) {
      for (; pos < count; ++pos) {
        const std::uint32_t byte = in[pos];
        const std::uint32_t key = cycleTag | (byte << 13) | prefix;
        std::uint32_t slot = slotOf(byte, prefix);
        for (;;) {
          const DictionarySlot& probe = slots[slot];
          if (probe.key == key) break;
          if ((probe.key >> CycleShift) != cycle) break;  // free in this cycle
          slot = (slot + 1) & SlotMask;
        }
        if (slots[slot].key == key) {
          prefix = slots[slot].code;
          continue;
        }

        // prefix + byte is new: it gets the next code, while there is one.
        const std::uint32_t givenCode = nextCode;
        if (nextCode < codeCount) {
          slots[slot].key = key;
          slots[slot].code = nextCode;
          ++nextCode;
        }
        writer.put(prefix, width);
        if (givenCode >= widthLimit) {
          if (width < maxWidth) {
            ++width;
            widthLimit <<= 1;
          } else {
            // The code the cycle would give out next does not fit: start again.
            writer.put(ClearCode, width);
            width = MinCodeWidth;
            widthLimit = std::uint32_t{1} << width;
            nextCode = FirstFreeCode;
            if (++cycle > LastCycle) {
              std::memset(slots, 0, sizeof workArea.slots);
              cycle = 1;
            }
            cycleTag = cycle << CycleShift;
          }
        }
        prefix = byte;
      }
      count = input.read(in, CodecBufferSize);
      pos = 0;
      if (count == 0) break;
    }

    writer.put(prefix, width);
    // The reader widens after this data code as after any other with its
    // number; the EndCode takes the width the reader will expect.
    if (nextCode >= widthLimit && width < maxWidth) ++width;
    writer.put(EndCode, width);
    writer.finish();
    return CoreOutcome::Completed;
  } catch (const platform::DosError&) {
    diskErrorExit();
    return CoreOutcome::Abandoned;
  }
}

}  // namespace lzw
