#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/assert.h"
#include "platform/dos_error.h"

namespace lzw {

namespace {

inline std::uint64_t loadLittleEndian64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Where the codes come from: the CodecInBuffer, refilled CodecBufferSize
// bytes at a time, and the bits taken from it but not yet used.
//
// Invariant: the bits of `bits` above `count` are 0 or the very next bits
// of the stream, so loading overlapping bytes again is harmless; at the end
// of the input they are 0.
struct CodeSource {
  std::uint8_t* buffer;
  platform::File* input;
  const std::uint8_t* next;  // next byte of the buffer to take
  const std::uint8_t* end;   // end of the bytes in the buffer
  bool ended = false;        // a read delivered nothing
  std::uint64_t bits = 0;
  int count = 0;                       // bits of `bits` not yet used
  const Progress* progress = nullptr;  // told of every piece read
};

// Takes bytes until `count` exceeds 56 or the input ends, reading the input
// when the buffer runs dry. Out of line: it reads once in CodecBufferSize
// bytes.
[[gnu::noinline]] void refillSlowly(CodeSource& s) {
  while (s.count <= 56) {
    if (s.next == s.end) {
      if (s.ended) return;
      const std::size_t got = s.input->read(s.buffer, CodecBufferSize);
      if (*s.progress) (*s.progress)(got);
      s.next = s.buffer;
      s.end = s.buffer + got;
      if (got == 0) {
        s.ended = true;
        return;
      }
    }
    s.bits |= std::uint64_t{*s.next++} << s.count;
    s.count += 8;
  }
}

// Where the bytes go: the work area's window, written out in pieces of
// CodecBufferSize bytes. A full piece is written only once a further byte
// follows it, so an expansion of exactly CodecBufferSize bytes is one write
// at the end.
// The window also keeps at least ExpandHistory bytes of what went before,
// for the strings to be copied from.
//
// Invariant: after settle(), to - (start + written) <= CodecBufferSize, and
// there is room for the longest string (plus the copy slack) after `to`.
struct ByteSink {
  std::uint8_t* start;
  platform::File* output;
  std::uint8_t* to;         // where the next byte goes
  std::size_t written = 0;  // bytes of the window already written out
  std::uint8_t* checkAt;    // settle() has work once `to` passes this
  std::uint32_t base = 0;   // output position of `start`, modulo 2^32
};

constexpr std::size_t SlideAt = ExpandWindowSize - MaxStringLength;

// Writes the pieces that are full and followed by a byte, and makes room for
// the next string by dropping the oldest output, whole pieces at a time so
// that what is still to write stays in one block.
[[gnu::noinline]] void settleSlowly(ByteSink& s) {
  std::size_t fill = static_cast<std::size_t>(s.to - s.start);
  while (fill - s.written > CodecBufferSize) {
    s.output->write(s.start + s.written, CodecBufferSize);
    s.written += CodecBufferSize;
  }
  if (fill > SlideAt) {
    const std::size_t shift = (fill - ExpandHistory) / CodecBufferSize * CodecBufferSize;
    std::memmove(s.start, s.start + shift, fill - shift);
    fill -= shift;
    s.written -= shift;
    s.base += static_cast<std::uint32_t>(shift);
    s.to = s.start + fill;
  }
  s.checkAt = s.start + std::min(s.written + CodecBufferSize, SlideAt);
  // The invariant above, and room behind `to` for the longest string and
  // the slack of the 16-byte copies.
  QUOX_ASSERT(static_cast<std::size_t>(s.to - (s.start + s.written)) <= CodecBufferSize);
  QUOX_ASSERT(fill <= SlideAt);
}

// Copies a string of `length` bytes whose source ends at or before `to`.
// Short ones move as one 16-byte block through a temporary, so that a source
// closer than 16 bytes is read before anything is stored.
// Needs 16 bytes readable at `from` and writable at `to`: the window keeps
// that slack behind the longest string (checked where the window slides).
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
inline void spell(const ExpandWorkArea& area, std::uint32_t code, std::uint8_t* end) {
  while (code >= LiteralCount) {
    *--end = area.lastByte[code];
    code = area.entries[code].prefix;
  }
  *--end = static_cast<std::uint8_t>(code);
}

// An EndCode written at the width in force before the widening that follows
// data code 255, 767, 1791 or 3839: the compressor once wrote it so, one bit
// narrower than the reader takes it. Its low bits read 257 and the top bit
// is whatever follows; no data code can look like it, since right after the
// widening the top bit makes it exceed every code defined so far.
inline bool isNarrowEndCode(std::uint32_t code, int width, std::uint32_t nextCode) {
  const std::uint32_t topBit = std::uint32_t{1} << (width - 1);
  return nextCode == topBit && (code & ~topBit) == EndCode;
}

// Expands the whole stream, its ClearCode already taken. The state that
// every code touches lives in locals, copied to and from `in` and `out`
// only around the out-of-line refills, so that it can stay in registers.
Status expandStream(CodeSource& in, ByteSink& out, ExpandWorkArea& area, int maxWidth) {
  StringEntry* const entries = area.entries.data();
  const std::uint32_t codeCount = std::uint32_t{1} << maxWidth;
  const std::uint8_t* next = in.next;
  std::uint64_t bits = in.bits;
  int count = in.count;
  std::uint8_t* to = out.to;
  std::uint8_t* checkAt = out.checkAt;

  // Takes the next code of `width` bits; false when the input ends first,
  // with the bits there were in `code`, the missing ones 0.
  auto getCode = [&](int width, std::uint32_t& code) __attribute__((always_inline)) {
    if (count < width) {
      if (in.end - next >= 8) {
        bits |= loadLittleEndian64(next) << count;
        const int taken = (63 - count) >> 3;
        next += taken;
        count += taken * 8;
      } else {
        in.next = next;
        in.bits = bits;
        in.count = count;
        refillSlowly(in);
        next = in.next;
        bits = in.bits;
        count = in.count;
      }
    }
    code = static_cast<std::uint32_t>(bits) & ((std::uint32_t{1} << width) - 1);
    if (count < width) return false;
    bits >>= width;
    count -= width;
    return true;
  };
  auto settle = [&]() __attribute__((always_inline)) {
    if (to <= checkAt) return;
    out.to = to;
    settleSlowly(out);
    to = out.to;
    checkAt = out.checkAt;
  };
  // Where `to` stands in the output, modulo 2^32.
  auto position = [&]() __attribute__((always_inline)) {
    return out.base + static_cast<std::uint32_t>(to - out.start);
  };
  auto streamEnds = [&] {
    out.to = to;
    return Status::Completed;
  };

  for (;;) {
    // A cycle. Nothing is defined yet: the first code is a literal, or the
    // EndCode of the stream of an empty input.
    int width = MinCodeWidth;
    std::uint32_t widthLimit = std::uint32_t{1} << width;
    // The next free code, or 0 once the table is full: then every code is
    // "not yet defined" to the one test below, which sorts them out.
    std::uint32_t nextCode = FirstFreeCode;
    std::uint32_t code = 0;
    if (!getCode(width, code)) return Status::Damaged;
    if (code == EndCode) return streamEnds();
    if (code >= LiteralCount) return Status::Damaged;
    *to++ = static_cast<std::uint8_t>(code);
    settle();
    // The previous string, which ends at `to`.
    std::uint32_t previous = code;
    std::uint32_t previousLength = 1;

    for (;;) {
      if (!getCode(width, code)) [[unlikely]] {
        // The input ends inside this code: only a narrow EndCode that was
        // the last thing in the file fits that.
        if (count == width - 1 && isNarrowEndCode(code, width, nextCode)) return streamEnds();
        return Status::Damaged;
      }

      std::uint32_t length;
      std::uint8_t first;  // of this string
      if ((code - ClearCode < 2) | (code >= nextCode)) [[unlikely]] {
        if (code == ClearCode) break;
        if (code == EndCode || isNarrowEndCode(code, width, nextCode)) return streamEnds();
        // Past the table, or a full table that cannot define another string.
        if (code > nextCode || nextCode == 0) return Status::Damaged;
        // The code being defined: the previous string, right behind, and
        // its first byte once more.
        const std::uint8_t* const from = to - previousLength;
        first = *from;
        length = previousLength + 1;
        copyString(to, from, previousLength);
        to[previousLength] = first;
      } else if (code < LiteralCount) {
        first = static_cast<std::uint8_t>(code);
        length = 1;
        *to = first;
      } else {
        const StringEntry& known = entries[code];
        length = known.length;
        const std::uint32_t back = position() - known.seenAt;
        if (back <= static_cast<std::size_t>(to - out.start)) [[likely]] {
          const std::uint8_t* const from = to - back;
          first = *from;
          copyString(to, from, length);
        } else {
          spell(area, code, to + length);  // seen too long ago
          first = *to;
        }
      }

      // This code defines the previous string, seen just before this one,
      // plus this one's first byte.
      entries[nextCode] = StringEntry{position() - previousLength, static_cast<std::uint16_t>(previousLength + 1),
                                      static_cast<std::uint16_t>(previous)};
      area.lastByte[nextCode] = first;
      ++nextCode;
      to += length;
      settle();
      previous = code;
      previousLength = length;
      if (nextCode >= widthLimit) [[unlikely]] {
        if (width < maxWidth) {
          ++width;
          widthLimit <<= 1;
        } else if (nextCode == codeCount) {
          nextCode = 0;
        }
      }
    }
  }
}

}  // namespace

Outcome Codec::lzwExpand(platform::File& input, platform::File& output, std::uint32_t streamOffset,
                         ExpandWorkArea& workArea, int maxWidth, const Progress& progress) {
  QUOX_ASSERT(input.isOpen() && output.isOpen());
  QUOX_ASSERT(maxWidth >= MinCodeWidth && maxWidth <= MaxCodeWidth);
  try {
    input.seek(streamOffset);
    CodeSource in{codecInBuffer_.data(), &input, codecInBuffer_.data(), codecInBuffer_.data()};
    in.progress = &progress;
    std::uint8_t* const window = workArea.window.data();
    ByteSink out{window, &output, window, 0, window + CodecBufferSize};

    refillSlowly(in);
    const std::uint32_t first = static_cast<std::uint32_t>(in.bits) & ((1u << MinCodeWidth) - 1);
    if (in.count < MinCodeWidth || first != ClearCode) return Outcome{Status::Damaged};
    in.bits >>= MinCodeWidth;
    in.count -= MinCodeWidth;

    const Status status = expandStream(in, out, workArea, maxWidth);
    if (status == Status::Completed) {
      const std::size_t fill = static_cast<std::size_t>(out.to - out.start);
      if (fill > out.written) output.write(out.start + out.written, fill - out.written);
    }
    return Outcome{status};
  } catch (const platform::DosError& error) {
    return Outcome{Status::DiskError, {}, error};
  }
}

}  // namespace lzw
