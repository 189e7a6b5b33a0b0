// The codec cores: a whole file to the compressed stream of lzw_format.h and
// back, between two files the caller has opened.
//
// A Codec holds what the cores share, the two buffers of CodecBufferSize
// bytes, so that nothing of a run lives in globals. One Codec belongs to one
// wrapper call (see codec_files.h); a Codec runs one core at a time. The
// cores show nothing: they return an Outcome, and tell their progress to a
// callback.
#pragma once

#include <array>
#include <cstdint>

#include "lzw/codec_outcome.h"
#include "lzw/lzw_format.h"
#include "platform/file.h"

namespace lzw {

// No limit on the length of a compressed stream.
inline constexpr std::uint64_t NoStreamLimit = ~std::uint64_t{0};

// The compressor's dictionary: the strings of the current cycle in an
// open-addressed hash table keyed by (prefix code, next byte), filled to at
// most 12 %, so that a lookup nearly always takes one probe. It gives the
// same codes as a first-child/next-sibling tree would, without the walk
// along up to 256 siblings.
inline constexpr int DictionaryHashBits = 16;
struct CompressWorkArea {
  // The code of a string, doubled, 0 for a free slot; cleared when a cycle
  // starts.
  std::array<std::uint16_t, std::size_t{1} << DictionaryHashBits> slots;
  // The string of each code of the cycle: next byte (bits 14 to 21) and
  // prefix code, doubled (bits 0 to 13). Kept apart from the slots, which
  // every lookup waits for, so that those take less of the cache.
  std::array<std::uint32_t, std::size_t{1} << MaxCodeWidth> keyOf;
};

// The decompressor's string table: entry n describes code n. A string is
// found again where it was last seen in the output; its prefix chain is
// needed only when that is too far back.
struct StringEntry {
  // The output position, modulo 2^32, of the string's first byte where it
  // was last seen (a cycle never spans that much output).
  std::uint32_t seenAt;
  std::uint16_t length;  // bytes in the string
  std::uint16_t prefix;  // the code this string extends by one byte
};

// The expanded output collects in a window that also serves as the history
// strings are copied from: a string seen in the last ExpandHistory bytes
// or so is one copy, an older one is spelled along its prefix chain. The
// window is written out in pieces of CodecBufferSize bytes.
inline constexpr std::size_t ExpandWindowSize = 256 * 1024;
inline constexpr std::size_t ExpandHistory = 64 * 1024;
inline constexpr std::size_t ExpandCopySlack = 16;  // short strings move as 16 bytes

struct ExpandWorkArea {
  std::array<StringEntry, std::size_t{1} << MaxCodeWidth> entries;
  std::array<std::uint8_t, std::size_t{1} << MaxCodeWidth> lastByte;  // the byte added to the prefix
  std::array<std::uint8_t, ExpandWindowSize + ExpandCopySlack> window;
};

class Codec {
 public:
  Codec() = default;
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Compresses everything from the input's current position to its end into
  // the output, starting at byte `streamOffset` of the output. Neither file
  // is closed. A failed read, write or positioning returns DiskError, with
  // the error, at once; what the output received before stays, what was
  // still buffered is lost. `progress` hears of every piece of input read.
  // When the stream would reach `streamLimit` bytes, the compression is given
  // up at once and NotSmaller returned; the output then holds a part of the
  // stream, shorter than the limit (the codec writes in pieces, so the
  // stream is given up before it is ever written to that length).
  // REQUIRES: input open for reading, output open for writing; 9 <= maxWidth <= 13.
  Outcome lzwCompress(platform::File& input, platform::File& output, std::uint32_t streamOffset,
                      CompressWorkArea& workArea, int maxWidth, std::uint64_t streamLimit = NoStreamLimit,
                      const Progress& progress = {});

  // Expands the stream that starts at byte `streamOffset` of the input into
  // the output, from the output's current position; bytes after the EndCode
  // are ignored. Returns Damaged, without writing what is still buffered, for
  // a stream that does not start with a ClearCode, that uses a code not yet
  // defined, that defines more than 2^maxWidth codes in a cycle, or that ends
  // without an EndCode. Disk errors and progress as for lzwCompress (the
  // progress counts bytes of the stream).
  // REQUIRES: input open for reading, output open for writing; 9 <= maxWidth <= 13.
  Outcome lzwExpand(platform::File& input, platform::File& output, std::uint32_t streamOffset,
                    ExpandWorkArea& workArea, int maxWidth, const Progress& progress = {});

 private:
  // Compression: input bytes and packed codes. Expansion: the stream (its
  // output collects in the work area's window). Neither carries anything
  // from one call to the next.
  std::array<std::uint8_t, CodecBufferSize> codecInBuffer_;
  std::array<std::uint8_t, CodecBufferSize> codecOutBuffer_;
};

}  // namespace lzw
