#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/assert.h"

namespace lzw {

namespace {

inline std::uint64_t loadLittleEndian64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// The bits of the stream as the hot loop holds them: a plain value, so
// that it stays in registers; only the refills out of line see it, as a
// copy.
//
// Invariant: the bits of `bits` above `count` are 0 or the very next bits
// of the stream, so loading overlapping bytes again is harmless; at the end
// of the input they are 0.
struct Bits {
  const std::uint8_t* next;  // next byte of the piece to take
  std::uint64_t bits = 0;
  int count = 0;  // bits of `bits` not yet used
};

// Where the codes come from: the input's pieces, taken one at a time.
class CodeSource {
 public:
  CodeSource(ByteSource& input, const Progress& progress) : input_(input), progress_(progress) {}

  // Takes the next code of `width` bits into `code`; false when the input
  // ends (or fails) first, with the bits there were in `code`, the missing
  // ones 0.
  [[gnu::always_inline]] bool get(Bits& s, int width, std::uint32_t& code) {
    if (s.count < width) {
      if (end_ - s.next >= 8) {
        s.bits |= loadLittleEndian64(s.next) << s.count;
        const int taken = (63 - s.count) >> 3;
        s.next += taken;
        s.count += taken * 8;
      } else {
        s = refill(s);
        if (failed_) return false;
      }
    }
    code = static_cast<std::uint32_t>(s.bits) & ((std::uint32_t{1} << width) - 1);
    if (s.count < width) return false;
    s.bits >>= width;
    s.count -= width;
    return true;
  }

  bool failed() const { return failed_; }

 private:
  // Takes bytes one at a time until `count` exceeds 56 or the input ends,
  // taking the next piece when this one runs dry. Out of line: it runs near
  // the end of every piece only.
  [[gnu::noinline]] Bits refill(Bits s) {
    while (s.count <= 56) {
      if (s.next == end_) {
        if (ended_ || !nextPiece()) return s;
        s.next = piece_.data();
      }
      s.bits |= std::uint64_t{*s.next++} << s.count;
      s.count += 8;
    }
    return s;
  }
  bool nextPiece() {
    if (!input_.next(piece_)) {
      failed_ = ended_ = true;
      return false;
    }
    if (progress_) progress_(piece_.size());
    end_ = piece_.data() + piece_.size();
    ended_ = piece_.empty();
    return !ended_;
  }

  ByteSource& input_;
  const Progress& progress_;
  std::span<const std::uint8_t> piece_;
  const std::uint8_t* end_ = nullptr;  // of the piece
  bool ended_ = false;                 // the input gave its empty last piece, or failed
  bool failed_ = false;
};

// Where the bytes go: the work area's window, written out in pieces of
// CodecBufferSize bytes. A full piece is written only once a further byte
// follows it, so an expansion of exactly CodecBufferSize bytes is one write
// at the end. The window also keeps at least ExpandHistory bytes of what
// went before, for the strings to be copied from.
//
// Invariant: after settle(), to - (start + written) <= CodecBufferSize, and
// there is room for the longest string (plus the copy slack) after `to`.
class Window {
 public:
  Window(std::uint8_t* start, ByteSink& output) : start_(start), output_(output) {}

  // Where the next byte goes, and how far it may go before settle() has work.
  struct Hot {
    std::uint8_t* to;
    std::uint8_t* checkAt;
  };
  Hot begin() const { return {start_, start_ + CodecBufferSize}; }

  // Writes what is due and makes room; false when the output fails.
  [[gnu::always_inline]] bool settle(Hot& hot) {
    if (hot.to <= hot.checkAt) return true;
    hot = settleSlowly(hot.to);
    return !failed_;
  }

  // Where `to` stands in the output, modulo 2^32.
  std::uint32_t position(const std::uint8_t* to) const { return base_ + static_cast<std::uint32_t>(to - start_); }
  // How far back from `to` the window reaches.
  std::size_t reach(const std::uint8_t* to) const { return static_cast<std::size_t>(to - start_); }

  // Writes the rest; false when the output fails.
  bool finish(const std::uint8_t* to) {
    const std::size_t fill = static_cast<std::size_t>(to - start_);
    return fill <= written_ || output_.write({start_ + written_, fill - written_});
  }

 private:
  static constexpr std::size_t SlideAt = ExpandWindowSize - MaxStringLength;

  // Writes the pieces that are full and followed by a byte, and makes room
  // for the next string by dropping the oldest output, whole pieces at a
  // time so that what is still to write stays in one block.
  [[gnu::noinline]] Hot settleSlowly(std::uint8_t* to) {
    std::size_t fill = static_cast<std::size_t>(to - start_);
    while (fill - written_ > CodecBufferSize) {
      if (!output_.write({start_ + written_, CodecBufferSize})) {
        failed_ = true;
        return {to, to};
      }
      written_ += CodecBufferSize;
    }
    if (fill > SlideAt) {
      const std::size_t shift = (fill - ExpandHistory) / CodecBufferSize * CodecBufferSize;
      std::memmove(start_, start_ + shift, fill - shift);
      fill -= shift;
      written_ -= shift;
      base_ += static_cast<std::uint32_t>(shift);
    }
    // The invariant above, and room behind `to` for the longest string and
    // the slack of the 16-byte copies.
    QUOX_ASSERT(fill - written_ <= CodecBufferSize);
    QUOX_ASSERT(fill <= SlideAt);
    return {start_ + fill, start_ + std::min(written_ + CodecBufferSize, SlideAt)};
  }

  std::uint8_t* const start_;
  ByteSink& output_;
  std::size_t written_ = 0;  // bytes of the window already written out
  std::uint32_t base_ = 0;   // output position of `start_`, modulo 2^32
  bool failed_ = false;
};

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

// How a cycle ended.
enum class CycleEnd { ClearCode, EndCode, Damaged, Failed };

// One expansion: the stream's codes in, the window out, the string table
// between them.
class Expander {
 public:
  Expander(ByteSource& input, ByteSink& output, ExpandWorkArea& area, int maxWidth, const Progress& progress)
      : source_(input, progress), window_(area.window.data(), output), area_(area), maxWidth_(maxWidth) {}

  Status expand() {
    Bits bits{nullptr};
    std::uint32_t code = 0;
    if (!source_.get(bits, MinCodeWidth, code)) return source_.failed() ? Status::DiskError : Status::Damaged;
    if (code != ClearCode) return Status::Damaged;
    Window::Hot out = window_.begin();
    for (;;) {
      switch (expandCycle(bits, out)) {
        case CycleEnd::ClearCode: continue;
        case CycleEnd::EndCode: return window_.finish(out.to) ? Status::Completed : Status::DiskError;
        case CycleEnd::Damaged: return Status::Damaged;
        case CycleEnd::Failed: return Status::DiskError;
      }
    }
  }

 private:
  // The code that ends a cycle or the stream, or one that is not a string
  // code of this cycle: a verdict for the caller, with `ended` set.
  // Otherwise the code being defined, which it expands: the previous
  // string, right behind `to`, and its first byte once more.
  // Kept out of the common path: it is taken a few times in a cycle.
  static std::uint32_t expandUncommon(std::uint32_t code, int width, std::uint32_t nextCode, std::uint8_t* to,
                                      std::uint32_t previousLength, std::uint8_t& first, CycleEnd& ended) {
    if (code == ClearCode) {
      ended = CycleEnd::ClearCode;
      return 0;
    }
    if (code == EndCode || isNarrowEndCode(code, width, nextCode)) {
      ended = CycleEnd::EndCode;
      return 0;
    }
    // Past the table, or a full table that cannot define another string.
    if (code > nextCode || nextCode == 0) {
      ended = CycleEnd::Damaged;
      return 0;
    }
    const std::uint8_t* const from = to - previousLength;
    first = *from;
    copyString(to, from, previousLength);
    to[previousLength] = first;
    return previousLength + 1;
  }

  // A string code defined earlier: one copy from where it was last seen,
  // or spelled along its prefix chain when that lies beyond the window.
  // Returns its length, with its first byte in `first`.
  [[gnu::always_inline]] std::uint32_t expandKnown(std::uint32_t code, std::uint8_t* to,
                                                   std::uint8_t& first) const {
    const StringEntry& known = area_.entries[code];
    const std::uint32_t back = window_.position(to) - known.seenAt;
    if (back <= window_.reach(to)) [[likely]] {
      const std::uint8_t* const from = to - back;
      first = *from;
      copyString(to, from, known.length);
    } else {
      spell(area_, code, to + known.length);
      first = *to;
    }
    return known.length;
  }

  // A cycle, from the code after its ClearCode to the next ClearCode or the
  // EndCode. The state every code touches lives in locals, so that it can
  // stay in registers.
  // NOLINTNEXTLINE(readability-function-cognitive-complexity): the hot loop, whole so its state stays in registers
  CycleEnd expandCycle(Bits& bits, Window::Hot& out) {
    const std::uint32_t codeCount = std::uint32_t{1} << maxWidth_;
    int width = MinCodeWidth;
    std::uint32_t widthLimit = std::uint32_t{1} << width;
    // The next free code, or 0 once the table is full: then every code is
    // "not yet defined" to the one test below, which sorts them out.
    std::uint32_t nextCode = FirstFreeCode;

    // Nothing is defined yet: the first code is a literal, or the EndCode
    // of the stream of an empty input.
    std::uint32_t code = 0;
    if (!source_.get(bits, width, code)) return source_.failed() ? CycleEnd::Failed : CycleEnd::Damaged;
    if (code == EndCode) return CycleEnd::EndCode;
    if (code >= LiteralCount) return CycleEnd::Damaged;
    *out.to++ = static_cast<std::uint8_t>(code);
    if (!window_.settle(out)) return CycleEnd::Failed;
    // The previous string, which ends at `out.to`.
    std::uint32_t previous = code;
    std::uint32_t previousLength = 1;

    for (;;) {
      if (!source_.get(bits, width, code)) [[unlikely]] {
        if (source_.failed()) return CycleEnd::Failed;
        // The input ends inside this code: only a narrow EndCode that was
        // the last thing in the file fits that.
        if (bits.count == width - 1 && isNarrowEndCode(code, width, nextCode)) return CycleEnd::EndCode;
        return CycleEnd::Damaged;
      }

      std::uint32_t length;
      std::uint8_t first = 0;  // of this string
      // One test of two, without a branch between them: both are rare.
      // NOLINTNEXTLINE(readability-implicit-bool-conversion)
      if ((code - ClearCode < 2) | (code >= nextCode)) [[unlikely]] {
        CycleEnd ended = CycleEnd::Damaged;
        length = expandUncommon(code, width, nextCode, out.to, previousLength, first, ended);
        if (length == 0) return ended;
      } else if (code < LiteralCount) {
        first = static_cast<std::uint8_t>(code);
        length = 1;
        *out.to = first;
      } else {
        length = expandKnown(code, out.to, first);
      }

      // This code defines the previous string, seen just before this one,
      // plus this one's first byte.
      area_.entries[nextCode] =
          StringEntry{window_.position(out.to) - previousLength, static_cast<std::uint16_t>(previousLength + 1),
                      static_cast<std::uint16_t>(previous)};
      area_.lastByte[nextCode] = first;
      ++nextCode;
      out.to += length;
      if (!window_.settle(out)) return CycleEnd::Failed;
      previous = code;
      previousLength = length;
      if (nextCode >= widthLimit) [[unlikely]] {
        if (width < maxWidth_) {
          ++width;
          widthLimit <<= 1;
        } else if (nextCode == codeCount) {
          nextCode = 0;
        }
      }
    }
  }

  CodeSource source_;
  Window window_;
  ExpandWorkArea& area_;
  const int maxWidth_;
};

}  // namespace

Outcome lzwExpand(ByteSource& input, ByteSink& output, ExpandWorkArea& workArea, int maxWidth,
                  const Progress& progress) {
  QUOX_ASSERT(maxWidth >= MinCodeWidth && maxWidth <= MaxCodeWidth);
  return Outcome{Expander(input, output, workArea, maxWidth, progress).expand()};
}

}  // namespace lzw
