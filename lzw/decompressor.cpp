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

// The bytes 0 to 255 in order, the strings of the literals, with room for a
// 16-byte copy from any of them.
constexpr auto Literals = [] {
  std::array<std::uint8_t, LiteralCount + ExpandCopySlack> bytes{};
  for (std::size_t i = 0; i < LiteralCount; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}();

// Copies a string of `length` bytes whose source ends at or before `to`.
// Short ones move as one 16-byte block through a temporary, so that a source
// closer than 16 bytes is read before anything is stored.
// REQUIRES: 16 bytes readable at `from` and writable at `to`.
inline void copyString(std::uint8_t* to, const std::uint8_t* from, std::size_t length) {
  if (length <= ExpandCopySlack) {
    std::uint8_t block[ExpandCopySlack];
    std::memcpy(block, from, ExpandCopySlack);
    std::memcpy(to, block, ExpandCopySlack);
  } else {
    std::memcpy(to, from, length);
  }
}

// Writes the string of `code` backwards, ending just before `end`: one step
// along the prefix chain per byte, down to the literal that starts it.
inline void spell(const StringEntry* entries, std::uint32_t code, std::uint8_t* end) {
  while (code >= LiteralCount) {
    const StringEntry& entry = entries[code];
    *--end = entry.last;
    code = entry.prefix;
  }
  *--end = static_cast<std::uint8_t>(code);
}

// The expanded output in the work area's window, written out in pieces of
// CodecBufferSize bytes. A full piece is written only once a further byte
// follows it, so an expansion of exactly 8192 bytes is one write at the end.
//
// Invariant: fill - written <= CodecBufferSize after every string, and
// there is room for the longest string (plus the copy slack) after fill.
class Window {
 public:
  Window(std::uint8_t* bytes, platform::File& output) : bytes_(bytes), output_(output) {}

  std::uint8_t* end() { return bytes_ + fill_; }
  std::size_t fill() const { return fill_; }
  // The output position of end(), modulo 2^32.
  std::uint32_t position() const { return base_ + static_cast<std::uint32_t>(fill_); }
  void advance(std::size_t length) { fill_ += length; }

  // Writes the pieces that are full and followed by a byte, and keeps room
  // for the next string.
  void settle() {
    while (fill_ - written_ > CodecBufferSize) {
      output_.write(bytes_ + written_, CodecBufferSize);
      written_ += CodecBufferSize;
    }
    if (fill_ > ExpandWindowSize - MaxStringLength) slide();
  }

  void finish() {
    if (fill_ > written_) output_.write(bytes_ + written_, fill_ - written_);
    written_ = fill_;
  }

 private:
  // Drops the oldest output, keeping at least ExpandHistory bytes. Moves by
  // whole pieces, so the pieces still to write stay in one block.
  void slide() {
    const std::size_t shift = (fill_ - ExpandHistory) / CodecBufferSize * CodecBufferSize;
    std::memmove(bytes_, bytes_ + shift, fill_ - shift);
    fill_ -= shift;
    written_ -= shift;
    base_ += static_cast<std::uint32_t>(shift);
  }

  std::uint8_t* bytes_;
  platform::File& output_;
  std::size_t fill_ = 0;     // bytes in the window
  std::size_t written_ = 0;  // of them, written to the output
  std::uint32_t base_ = 0;   // output position of the window's first byte, modulo 2^32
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
CycleEnd expandCycle(CodeReader& reader, Window& window, StringEntry* entries, int maxWidth) {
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
  // The previous string: its code, where it starts, its length and first byte.
  std::uint32_t previous = code;
  std::uint32_t previousAt = window.position();
  std::uint32_t previousLength = 1;
  std::uint32_t previousFirst = code;
  *window.end() = static_cast<std::uint8_t>(code);
  window.advance(1);
  window.settle();

  for (;;) {
    if (!reader.get(width, code)) [[unlikely]] {
      // The input ends inside this code: only a narrow EndCode that was the
      // last thing in the file fits that.
      if (reader.available() == width - 1 && isNarrowEndCode(code, width, nextCode))
        return CycleEnd::EndCode;
      return CycleEnd::Damaged;
    }
    // A defined code, or the one this code defines itself (the previous
    // string plus its own first byte); never a code past the table.
    if (code - ClearCode < 2 || code >= nextCode || nextCode == codeCount) [[unlikely]] {
      if (code == ClearCode) return CycleEnd::ClearCode;
      if (code == EndCode || isNarrowEndCode(code, width, nextCode)) return CycleEnd::EndCode;
      if (code > nextCode || nextCode == codeCount) return CycleEnd::Damaged;
    }

    // This code defines the previous string plus its own first byte, which
    // was seen just now, starting where the previous string started.
    const StringEntry& known = entries[code];
    const std::uint32_t first = code < nextCode ? known.first : previousFirst;
    entries[nextCode] = StringEntry{previousAt, static_cast<std::uint16_t>(previous),
                                    static_cast<std::uint16_t>(previousLength + 1),
                                    static_cast<std::uint8_t>(first),
                                    static_cast<std::uint8_t>(previousFirst)};

    const std::uint32_t at = window.position();
    std::uint8_t* const to = window.end();
    std::uint32_t length;
    if (code < LiteralCount) {
      length = 1;
      copyString(to, Literals.data() + code, 1);
    } else if (code < nextCode) {
      length = known.length;
      const std::uint32_t back = at - known.seenAt;
      if (back <= window.fill()) [[likely]] {
        copyString(to, to - back, length);
      } else {
        spell(entries, code, to + length);  // seen too long ago
      }
    } else {
      // The code being defined: the previous string, right behind, and its
      // first byte once more.
      length = previousLength + 1;
      copyString(to, to - previousLength, previousLength);
      to[previousLength] = static_cast<std::uint8_t>(previousFirst);
    }
    ++nextCode;
    window.advance(length);
    window.settle();

    previous = code;
    previousAt = at;
    previousLength = length;
    previousFirst = first;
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
    Window window(workArea.window.data(), output);
    for (std::uint32_t c = 0; c < LiteralCount; ++c) {
      const auto byte = static_cast<std::uint8_t>(c);
      workArea.entries[c] = StringEntry{0, 0, 1, byte, byte};
    }

    std::uint32_t code = 0;
    if (!reader.get(MinCodeWidth, code) || code != ClearCode) return CoreOutcome::Damaged;
    for (;;) {
      switch (expandCycle(reader, window, workArea.entries.data(), maxWidth)) {
        case CycleEnd::ClearCode:
          continue;
        case CycleEnd::EndCode:
          window.finish();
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
