#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/dos_error.h"

namespace lzw {

namespace {

inline std::uint64_t loadLittleEndian64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Takes codes least significant bit first from the stream, through the
// CodecInBuffer, which is refilled 8192 bytes at a time.
//
// Invariant: the bits of `bits_` above `count_` are 0 or the very next bits
// of the stream, so loading overlapping bytes again is harmless, and at the
// end of the input they are 0.
class CodeReader {
 public:
  CodeReader(std::uint8_t* buffer, platform::File& input) : buffer_(buffer), input_(input) {}

  // Takes the next code of `width` bits. Returns false when the input ends
  // first; `code` then holds the bits there were, the missing ones 0.
  bool get(int width, std::uint32_t& code) {
    if (count_ < width) refill();
    code = static_cast<std::uint32_t>(bits_) & ((std::uint32_t{1} << width) - 1);
    if (count_ < width) return false;
    bits_ >>= width;
    count_ -= width;
    return true;
  }

  // Bits left when get() returned false.
  int available() const { return count_; }

 private:
  void refill() {
    if (filled_ - pos_ >= 8) {
      bits_ |= loadLittleEndian64(buffer_ + pos_) << count_;
      const int taken = (63 - count_) >> 3;
      pos_ += static_cast<std::size_t>(taken);
      count_ += taken * 8;
      return;
    }
    while (count_ <= 56) {
      if (pos_ == filled_) {
        if (ended_) return;
        filled_ = input_.read(buffer_, CodecBufferSize);
        pos_ = 0;
        if (filled_ == 0) {
          ended_ = true;
          return;
        }
      }
      bits_ |= std::uint64_t{buffer_[pos_++]} << count_;
      count_ += 8;
    }
  }

  std::uint8_t* buffer_;
  platform::File& input_;
  std::size_t pos_ = 0;     // next byte of the buffer to take
  std::size_t filled_ = 0;  // bytes in the buffer
  bool ended_ = false;      // a read delivered nothing
  std::uint64_t bits_ = 0;
  int count_ = 0;           // bits of `bits_` not yet taken
};

// Collects expanded bytes in the CodecOutBuffer and writes them 8192 at a
// time. A full buffer is written only when a further byte comes, so an
// expansion of exactly 8192 bytes is one write at the EndCode.
class ByteWriter {
 public:
  ByteWriter(std::uint8_t* buffer, platform::File& output) : buffer_(buffer), output_(output) {}

  // Puts the string of `code`, first byte first.
  // REQUIRES: `code` is a literal or a defined entry of `entries`.
  void putString(std::uint32_t code, const StringEntry* entries, std::uint8_t* stack) {
    const std::size_t length = entries[code].length;
    if (length <= CodecBufferSize - filled_) {
      spell(code, entries, buffer_ + filled_ + length);
      filled_ += length;
      return;
    }
    spell(code, entries, stack + length);
    const std::uint8_t* from = stack;
    std::size_t left = length;
    while (left > 0) {
      if (filled_ == CodecBufferSize) {
        output_.write(buffer_, filled_);
        filled_ = 0;
      }
      const std::size_t n = std::min(left, CodecBufferSize - filled_);
      std::memcpy(buffer_ + filled_, from, n);
      filled_ += n;
      from += n;
      left -= n;
    }
  }

  void finish() {
    if (filled_ > 0) output_.write(buffer_, filled_);
    filled_ = 0;
  }

 private:
  // Writes the string backwards, ending just before `end`: one step along
  // the prefix chain per byte, down to the literal that starts it.
  static void spell(std::uint32_t code, const StringEntry* entries, std::uint8_t* end) {
    while (code >= LiteralCount) {
      const StringEntry& entry = entries[code];
      *--end = entry.last;
      code = entry.prefix;
    }
    *--end = static_cast<std::uint8_t>(code);
  }

  std::uint8_t* buffer_;
  platform::File& output_;
  std::size_t filled_ = 0;
};

// An EndCode written at the width in force before the widening that follows
// data code 255, 767, 1791 or 3839: the compressor once wrote it so, one bit
// narrower than the reader takes it. Its low bits read 257 and the top bit
// is whatever follows; no data code can look like it, since right after the
// widening the top bit makes it exceed every code defined so far.
inline bool isNarrowEndCode(std::uint32_t code, int width, std::uint32_t nextCode) {
  const std::uint32_t topBit = std::uint32_t{1} << (width - 1);
  return nextCode == topBit && (code & ~topBit) == EndCode;
}

// How one cycle of the stream ended.
enum class CycleEnd { ClearCode, EndCode, Damaged };

// Expands the data codes of one cycle, from the code after its ClearCode
// to the ClearCode or EndCode that ends it.
CycleEnd expandCycle(CodeReader& reader, ByteWriter& writer, ExpandWorkArea& workArea,
                     int maxWidth) {
  StringEntry* const entries = workArea.entries.data();
  std::uint8_t* const stack = workArea.stack.data();
  const std::uint32_t codeCount = std::uint32_t{1} << maxWidth;
  int width = MinCodeWidth;
  std::uint32_t widthLimit = std::uint32_t{1} << width;
  std::uint32_t nextCode = FirstFreeCode;

  // Nothing is defined yet: the first code is a literal, or the EndCode of
  // the stream of an empty input.
  std::uint32_t code = 0;
  if (!reader.get(width, code)) return CycleEnd::Damaged;
  if (code == EndCode) return CycleEnd::EndCode;
  if (code >= LiteralCount) return CycleEnd::Damaged;
  writer.putString(code, entries, stack);
  std::uint32_t previous = code;

  for (;;) {
    if (!reader.get(width, code)) {
      // The input ends inside this code: only a narrow EndCode that was the
      // last thing in the file fits that.
      if (reader.available() == width - 1 && isNarrowEndCode(code, width, nextCode))
        return CycleEnd::EndCode;
      return CycleEnd::Damaged;
    }
    if (code == ClearCode) return CycleEnd::ClearCode;
    if (code == EndCode || isNarrowEndCode(code, width, nextCode)) return CycleEnd::EndCode;
    // A defined code, or the one this code defines itself (the previous
    // string plus its own first byte); never a code past the table.
    if (code > nextCode || nextCode == codeCount) return CycleEnd::Damaged;

    const StringEntry& before = entries[previous];
    const std::uint8_t firstByte = code < nextCode ? entries[code].first : before.first;
    entries[nextCode] = StringEntry{static_cast<std::uint16_t>(previous),
                                    static_cast<std::uint16_t>(before.length + 1), firstByte,
                                    before.first};
    ++nextCode;
    writer.putString(code, entries, stack);
    previous = code;
    if (nextCode >= widthLimit && width < maxWidth) {
      ++width;
      widthLimit <<= 1;
    }
  }
}

}  // namespace

CoreOutcome Codec::lzwExpand(platform::File& input, platform::File& output,
                             std::uint32_t streamOffset, ExpandWorkArea& workArea, int maxWidth) {
  try {
    input.seek(streamOffset);
    CodeReader reader(codecInBuffer_.data(), input);
    ByteWriter writer(codecOutBuffer_.data(), output);
    for (std::uint32_t c = 0; c < LiteralCount; ++c) {
      const auto byte = static_cast<std::uint8_t>(c);
      workArea.entries[c] = StringEntry{0, 1, byte, byte};
    }

    std::uint32_t code = 0;
    if (!reader.get(MinCodeWidth, code) || code != ClearCode) return CoreOutcome::Damaged;
    for (;;) {
      switch (expandCycle(reader, writer, workArea, maxWidth)) {
        case CycleEnd::ClearCode:
          continue;
        case CycleEnd::EndCode:
          writer.finish();
          return CoreOutcome::Completed;
        case CycleEnd::Damaged:
          return CoreOutcome::Damaged;
      }
    }
  } catch (const platform::DosError&) {
    diskErrorExit();
    return CoreOutcome::Abandoned;
  }
}

}  // namespace lzw
