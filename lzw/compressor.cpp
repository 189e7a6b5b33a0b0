#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstring>
#include <exception>
#include <random>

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

// The dictionary: the strings of the current cycle in an open-addressed
// hash table keyed by (prefix, next byte), with linear probing.
//
// A string is known by its tag, the slot it lies in (a one-byte string by
// SlotCount + its byte), and not by its code: the slot of prefix + byte
// follows from the prefix's tag and the byte alone. So the lookup that
// follows a match need not wait for the table: the processor, which
// foresees matches, works out the next slots while the lookups before are
// still under way. It waits only where a string ends, and there for a
// bitmap of the slots in use, small enough to stay in the nearest cache,
// rather than for the keys. A slot's code lies beside its key, so that
// where a string ends its code is on the line its lookup just read, and a
// new string takes one line of the table.
//
// A slot is in use when its bit is set; what a free slot holds is never
// looked at, so a new cycle clears the bitmap alone.
constexpr std::uint32_t SlotCount = std::uint32_t{1} << DictionaryHashBits;
constexpr std::uint32_t SlotMask = SlotCount - 1;
constexpr std::uint32_t NotFound = ~std::uint32_t{0};

inline std::uint32_t tagOfLiteral(std::uint32_t byte) { return SlotCount + byte; }
// The key of prefix + byte: the byte above the tag.
constexpr int KeyByteShift = DictionaryHashBits + 1;
static_assert(SlotCount + LiteralCount <= (std::uint32_t{1} << KeyByteShift), "a tag fits below the byte");
inline std::uint32_t keyOf(std::uint32_t prefixTag, std::uint32_t byte) {
  return prefixTag | (byte << KeyByteShift);
}
// The first slot of the strings that extend the string of `tag`: the tag
// multiplied (one addressing step), so that a run of equal bytes, whose
// strings each extend the one before by the same byte, does not come back
// to the slots it took before. `scramble` is Dictionary::scramble(byte).
inline std::uint32_t firstSlot(std::uint32_t tag, std::uint32_t scramble) {
  return ((tag * 9) ^ scramble) & SlotMask;
}

class Dictionary {
 public:
  explicit Dictionary(CompressWorkArea& area) : entries_(area.entries.data()), used_(area.used.data()) {
    for (std::uint32_t byte = 0; byte < LiteralCount; ++byte) entries_[tagOfLiteral(byte)].code = byte;
    if (!scrambleWith(chanceFactor())) scrambleWith(FixedFactor);
  }

  // A value of DictionaryHashBits bits for each byte, where the lookups
  // start: from a table rather than worked out, as it is taken for every
  // byte.
  std::uint32_t scramble(std::uint32_t byte) const { return scrambles_[byte]; }

  // Forgets every string.
  void clear() { std::memset(used_, 0, SlotCount / 8); }

  bool isUsed(std::uint32_t slot) const { return ((used_[slot >> 6] >> (slot & 63)) & 1) != 0; }
  // Whether the slot in use `slot` holds the string with `key`.
  bool holds(std::uint32_t slot, std::uint32_t key) const { return entries_[slot].key == key; }

  // The tag of the string with `key`, or NotFound with `slot` the free slot
  // where it belongs; the probe starts at `slot`.
  std::uint32_t probe(std::uint32_t key, std::uint32_t& slot) const {
    for (; isUsed(slot); slot = (slot + 1) & SlotMask) {
      if (holds(slot, key)) return slot;
    }
    return NotFound;
  }

  // Gives the string with `key` the code `code`, in the slot probe found free.
  void add(std::uint32_t slot, std::uint32_t key, std::uint32_t code) {
    entries_[slot] = {key, code};
    used_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
  }

  std::uint32_t codeOf(std::uint32_t tag) const { return entries_[tag].code; }

 private:
  // The scrambles are the top bits of the byte times an odd factor, new
  // for every compression, so that an input cannot be made to pile its
  // strings into long runs of slots, which every lookup there would have
  // to probe: the stream does not depend on where the strings lie, only
  // the time does. A factor that gives two bytes one scramble is not taken.
  static constexpr std::uint32_t FixedFactor = 0x9E3779B1u;
  static constexpr std::uint16_t scrambleOf(std::uint32_t byte, std::uint32_t factor) {
    return static_cast<std::uint16_t>((byte * factor) >> (32 - DictionaryHashBits));
  }
  static std::uint32_t chanceFactor() {
    try {
      std::random_device device;
      return static_cast<std::uint32_t>(device()) | 1;
    } catch (const std::exception&) {
      return FixedFactor;  // no source of chance
    }
  }
  bool scrambleWith(std::uint32_t factor) {
    std::bitset<SlotCount> taken;
    for (std::uint32_t byte = 0; byte < LiteralCount; ++byte) {
      scrambles_[byte] = scrambleOf(byte, factor);
      if (taken.test(scrambles_[byte])) return false;
      taken.set(scrambles_[byte]);
    }
    return true;
  }

  CompressWorkArea::Entry* entries_;
  std::uint64_t* used_;
  std::array<std::uint16_t, LiteralCount> scrambles_;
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
  void begin(std::uint8_t first) { prefix_ = tagOfLiteral(first); }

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
      if (!writer_.put(dictionary_.codeOf(prefix_), width_)) return false;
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
    // One byte is always left for takeCarefully, so that the byte after
    // each one taken here can be read ahead.
    const std::uint8_t* const stop =
        next + std::min(static_cast<std::size_t>(end - next) - 1, writer_.roomForCodes());
    if (next == stop) return next;
    Packer packer = writer_.borrow();
    std::uint32_t prefix = prefix_;
    std::uint32_t nextCode = nextCode_;
    const std::uint32_t widthLimit = widthLimit_;
    const int width = width_;
    // Each step works out the slot of the next lookup from the following
    // byte, ahead of its own lookup.
    std::uint32_t byte = *next;
    std::uint32_t slot = firstSlot(prefix, dictionary_.scramble(byte));
    while (next != stop) {
      const std::uint32_t following = next[1];
      const std::uint32_t followingScramble = dictionary_.scramble(following);
      const std::uint32_t key = keyOf(prefix, byte);
      std::uint32_t found = slot;
      if (!dictionary_.isUsed(slot) || !dictionary_.holds(slot, key)) [[unlikely]] {
        found = dictionary_.isUsed(slot) ? dictionary_.probe(key, slot) : NotFound;
        if (found == NotFound) {
          if (nextCode >= widthLimit) break;
          dictionary_.add(slot, key, nextCode++);
          packer.put(dictionary_.codeOf(prefix), width);
          found = tagOfLiteral(byte);
        }
      }
      prefix = found;
      slot = firstSlot(prefix, followingScramble);
      ++next;
      byte = following;
    }
    writer_.release(packer);
    prefix_ = prefix;
    nextCode_ = nextCode;
    return next;
  }

  // One byte that may start a piece of the output, widen the codes or end
  // the cycle.
  bool takeCarefully(std::uint32_t byte) {
    const std::uint32_t key = keyOf(prefix_, byte);
    std::uint32_t slot = firstSlot(prefix_, dictionary_.scramble(byte));
    const std::uint32_t found = dictionary_.probe(key, slot);
    if (found != NotFound) {
      prefix_ = found;
      return true;
    }
    // prefix + byte is new and gets the code nextCode, stored while it fits
    // the table. When that code is 2^width, the width grows after the
    // prefix has gone out or, at the largest width, the cycle ends.
    const std::uint32_t givenCode = nextCode_++;
    if (givenCode < (std::uint32_t{1} << maxWidth_)) dictionary_.add(slot, key, givenCode);
    if (!writer_.put(dictionary_.codeOf(prefix_), width_)) return false;
    prefix_ = tagOfLiteral(byte);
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
  std::uint32_t prefix_ = 0;  // its tag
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
