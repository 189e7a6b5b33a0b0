#include <algorithm>
#include <bit>
#include <cstring>

#include "lzw/codec.h"
#include "platform/assert.h"

namespace lzw {

namespace {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

inline void storeLittleEndian32(std::uint8_t* at, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(at, &value, 4);
  } else {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// Packs codes least significant bit first at `at`. Every code completes its
// bytes at once, by one 32-bit store at the first incomplete byte, so that
// no branch depends on the packing; the bits of the partly filled byte wait
// in `bits`. A plain value, so that the hot loop keeps it in registers.
struct Packer {
  std::uint8_t* at;        // the first incomplete byte
  std::uint32_t bits = 0;  // the bits of the partly filled byte, the oldest lowest
  int count = 0;           // below 8 between codes

  // REQUIRES: four bytes writable at `at`.
  void put(std::uint32_t code, int width) {
    bits |= code << count;
    count += width;
    storeLittleEndian32(at, bits);
    at += count >> 3;
    bits >>= count & ~7;
    count &= 7;
  }
};

// The CodecOutBuffer and the output behind it. Codes go into the buffer,
// which goes out in pieces: whenever a code would start at byte
// CompressFlushOffset or later, the complete bytes before it are written
// and the partly filled one becomes byte 0. The piece boundaries follow the
// byte the next code starts in, so that a failing output is left with the
// same bytes whatever the packing.
class CodeWriter {
 public:
  CodeWriter(std::uint8_t* buffer, ByteSink& output, std::uint64_t limit)
      : buffer_(buffer), output_(output), limit_(limit), packer_{buffer} {}

  // Puts a code, first writing the buffer when the code would start at byte
  // CompressFlushOffset or later. False when the work must stop (stopReason).
  bool put(std::uint32_t code, int width) {
    if (filled() >= CompressFlushOffset && !writePiece()) return false;
    packer_.put(code, width);
    return true;
  }

  // How many codes the packer may take without put's check: each of them
  // still starts before byte CompressFlushOffset.
  std::size_t roomForCodes() const {
    constexpr std::size_t FlushBit = CompressFlushOffset * 8;
    const std::size_t bit = filled() * 8 + static_cast<std::size_t>(packer_.count);
    return bit < FlushBit ? (FlushBit - 1 - bit) / MaxCodeWidth : 0;
  }
  // The packer itself, for as many codes as roomForCodes() allows; the
  // caller gives it back with release().
  Packer borrow() const { return packer_; }
  void release(const Packer& packer) {
    // Every code started before byte CompressFlushOffset, so its store
    // stayed inside the buffer: at most 20 bits, 2 bytes past its start.
    QUOX_ASSERT(packer.at <= buffer_ + CompressFlushOffset + 2);
    packer_ = packer;
  }

  // Writes everything, the last partly filled byte included (its free bits
  // are 0). False when the work must stop.
  bool finish() {
    if (packer_.count > 0) {
      *packer_.at++ = static_cast<std::uint8_t>(packer_.bits);
      packer_.bits = 0;
      packer_.count = 0;
    }
    return writeComplete();
  }

  // Why put or finish returned false.
  Status stopReason() const { return stopReason_; }

 private:
  std::size_t filled() const { return static_cast<std::size_t>(packer_.at - buffer_); }

  // Writes the complete bytes; the partly filled one, still in the
  // packer's bits, becomes byte 0.
  bool writePiece() {
    if (!writeComplete()) return false;
    packer_.at = buffer_;
    return true;
  }
  bool writeComplete() {
    const std::size_t length = filled();
    if (written_ + length >= limit_) return stop(Status::NotSmaller);  // it can only grow
    if (length > 0 && !output_.write({buffer_, length})) return stop(Status::DiskError);
    written_ += length;
    return true;
  }
  bool stop(Status reason) {
    stopReason_ = reason;
    return false;
  }

  std::uint8_t* buffer_;
  ByteSink& output_;
  std::uint64_t limit_;        // the stream stops before it reaches this many bytes
  std::uint64_t written_ = 0;  // bytes handed to the output
  Packer packer_;
  Status stopReason_ = Status::Completed;
};

// The dictionary knows a code by its tag, the code doubled, and the slot of
// (prefix, byte) is the prefix's tag xored with a scrambled value of the
// byte. The byte is known before the previous lookup ends, so only one xor
// lies between one lookup and the next. The strings that extend a run of
// equal bytes, whose codes follow each other, take every other slot: near
// each other, and with free slots between them where a probe ends.
constexpr std::uint32_t SlotMask = (std::uint32_t{1} << DictionaryHashBits) - 1;
constexpr std::uint32_t FreeSlot = 0;  // no string has a code below 258
constexpr std::uint32_t NotFound = ~std::uint32_t{0};

inline std::uint32_t tagOf(std::uint32_t code) { return code << 1; }
inline std::uint32_t codeOf(std::uint32_t tag) { return tag >> 1; }
inline std::uint32_t byteScramble(std::uint32_t byte) { return (byte * 0x9E3779B1u) >> (32 - DictionaryHashBits); }
inline std::uint32_t stringKey(std::uint32_t prefixTag, std::uint32_t byte) {
  return (byte << (MaxCodeWidth + 1)) | prefixTag;
}

class Dictionary {
 public:
  explicit Dictionary(CompressWorkArea& area) : slots_(area.slots.data()), keyOf_(area.keyOf.data()) {}

  // Forgets every string.
  void clear() { std::memset(slots_, 0, sizeof(std::uint16_t) << DictionaryHashBits); }

  // The tag of the string prefix + byte, or NotFound with `slot` the free
  // slot where it belongs. Linear probing up to the first free slot.
  std::uint32_t lookUp(std::uint32_t prefixTag, std::uint32_t byte, std::uint32_t& slot) const {
    const std::uint32_t key = stringKey(prefixTag, byte);
    std::uint32_t at = byteScramble(byte) ^ prefixTag;
    for (;;) {
      const std::uint32_t held = slots_[at];
      if (held == FreeSlot) break;
      if (keyOf_[codeOf(held)] == key) return held;
      at = (at + 1) & SlotMask;
    }
    slot = at;
    return NotFound;
  }

  // Gives prefix + byte the code `code`, in the slot lookUp found free.
  void add(std::uint32_t slot, std::uint32_t code, std::uint32_t prefixTag, std::uint32_t byte) {
    slots_[slot] = static_cast<std::uint16_t>(tagOf(code));
    keyOf_[code] = stringKey(prefixTag, byte);
  }

 private:
  std::uint16_t* slots_;
  std::uint32_t* keyOf_;
};

// One compression: the dictionary, the state of the cycle, and the writer.
class Compressor {
 public:
  Compressor(CompressWorkArea& area, ByteSink& output, int maxWidth, std::uint64_t limit)
      : dictionary_(area), writer_(area.stream.data(), output, limit), maxWidth_(maxWidth) {}

  // The stream's first ClearCode; a cycle starts.
  bool start() {
    dictionary_.clear();
    return writer_.put(ClearCode, MinCodeWidth);
  }
  // The first byte of the input becomes the prefix.
  void begin(std::uint8_t first) { prefix_ = tagOf(first); }

  // Compresses the bytes that follow those taken before. False when the
  // work must stop (stopReason).
  bool take(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* next = bytes.data();
    const std::uint8_t* const end = next + bytes.size();
    while (next != end) {
      next = takeKnownAndPlain(next, end);
      if (next != end && !takeCarefully(*next++)) return false;
    }
    return true;
  }

  // The last prefix and the EndCode; everything written. For an input that
  // gave no byte at all, no data code: the stream reads back empty.
  bool end(bool anyByte) {
    if (anyByte) {
      if (!writer_.put(codeOf(prefix_), width_)) return false;
      // The reader widens after this data code as after any other with its
      // number; the EndCode takes the width the reader will expect.
      if (nextCode_ >= widthLimit_ && width_ < maxWidth_) ++width_;
    }
    return writer_.put(EndCode, width_) && writer_.finish();
  }

  Status stopReason() const { return writer_.stopReason(); }

 private:
  // Takes bytes from `next` on, as long as each is the end of a known
  // string or the start of a new one that neither widens the codes nor ends
  // the cycle, and the codes surely fit the buffer before its piece
  // boundary. Free of calls, so that its state stays in registers. Returns
  // where it stopped: the bytes from there on need takeCarefully.
  const std::uint8_t* takeKnownAndPlain(const std::uint8_t* next, const std::uint8_t* end) {
    const std::uint8_t* const stop = next + std::min(static_cast<std::size_t>(end - next), writer_.roomForCodes());
    Packer packer = writer_.borrow();
    std::uint32_t prefix = prefix_;
    std::uint32_t nextCode = nextCode_;
    const std::uint32_t widthLimit = widthLimit_;
    const int width = width_;
    while (next != stop) {
      const std::uint32_t byte = *next;
      std::uint32_t slot = 0;
      const std::uint32_t code = dictionary_.lookUp(prefix, byte, slot);
      if (code != NotFound) {
        prefix = code;
      } else {
        if (nextCode >= widthLimit) break;
        dictionary_.add(slot, nextCode++, prefix, byte);
        packer.put(codeOf(prefix), width);
        prefix = tagOf(byte);
      }
      ++next;
    }
    writer_.release(packer);
    prefix_ = prefix;
    nextCode_ = nextCode;
    return next;
  }

  // One byte that may start a piece of the output, widen the codes or end
  // the cycle.
  bool takeCarefully(std::uint32_t byte) {
    std::uint32_t slot = 0;
    const std::uint32_t code = dictionary_.lookUp(prefix_, byte, slot);
    if (code != NotFound) {
      prefix_ = code;
      return true;
    }
    // prefix + byte is new and gets the code nextCode, stored while it fits
    // the table. When that code is 2^width, the width grows after the
    // prefix has gone out or, at the largest width, the cycle ends.
    const std::uint32_t givenCode = nextCode_++;
    if (givenCode < (std::uint32_t{1} << maxWidth_)) dictionary_.add(slot, givenCode, prefix_, byte);
    if (!writer_.put(codeOf(prefix_), width_)) return false;
    prefix_ = tagOf(byte);
    if (givenCode < widthLimit_) return true;
    if (width_ < maxWidth_) {
      ++width_;
      widthLimit_ <<= 1;
      return true;
    }
    if (!writer_.put(ClearCode, width_)) return false;
    width_ = MinCodeWidth;
    widthLimit_ = std::uint32_t{1} << width_;
    nextCode_ = FirstFreeCode;
    dictionary_.clear();
    return true;
  }

  Dictionary dictionary_;
  CodeWriter writer_;
  const int maxWidth_;
  int width_ = MinCodeWidth;
  std::uint32_t widthLimit_ = std::uint32_t{1} << MinCodeWidth;
  std::uint32_t nextCode_ = FirstFreeCode;
  std::uint32_t prefix_ = 0;  // as a tag
};

// The next piece of the input, told to the progress. False when it fails.
bool takePiece(ByteSource& input, std::span<const std::uint8_t>& piece, const Progress& progress) {
  if (!input.next(piece)) return false;
  if (progress) progress(piece.size());
  return true;
}

}  // namespace

Outcome lzwCompress(ByteSource& input, ByteSink& output, CompressWorkArea& workArea, int maxWidth,
                    std::uint64_t streamLimit, const Progress& progress) {
  QUOX_ASSERT(maxWidth >= MinCodeWidth && maxWidth <= MaxCodeWidth);
  Compressor compressor(workArea, output, maxWidth, streamLimit);
  if (!compressor.start()) return Outcome{compressor.stopReason()};
  std::span<const std::uint8_t> piece;
  if (!takePiece(input, piece, progress)) return Outcome{Status::DiskError};
  const bool anyByte = !piece.empty();
  if (anyByte) {
    compressor.begin(piece[0]);
    piece = piece.subspan(1);
    for (;;) {
      if (!compressor.take(piece)) return Outcome{compressor.stopReason()};
      if (!takePiece(input, piece, progress)) return Outcome{Status::DiskError};
      if (piece.empty()) break;
    }
  }
  if (!compressor.end(anyByte)) return Outcome{compressor.stopReason()};
  return Outcome{Status::Completed};
}

}  // namespace lzw
