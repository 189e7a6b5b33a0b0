// The codec cores: bytes to the compressed stream of lzw_format.h and back,
// from a ByteSource to a ByteSink (byte_stream.h). They know no file: the
// wrappers of codec_files.h put files behind the source and the sink.
//
// Everything a run needs lives in the work area the caller hands in, so
// that nothing of a run lives in globals and nothing is allocated during
// one; nothing of one call is used by the next. The cores show nothing:
// every end, a source or sink that fails and a stream given up at its
// limit included, is an Outcome, and they tell their progress to a
// callback.
#pragma once

#include <array>
#include <cstdint>

#include "lzw/byte_stream.h"
#include "lzw/codec_outcome.h"
#include "lzw/lzw_format.h"

namespace lzw {

// No limit on the length of a compressed stream.
inline constexpr std::uint64_t NoStreamLimit = ~std::uint64_t{0};

// The compressor's dictionary: the strings of the current cycle in an
// open-addressed hash table keyed by (prefix, next byte), filled to at most
// 12 %, so that a lookup nearly always takes one probe (compressor.cpp).
// It gives the same codes as a first-child/next-sibling tree would, without
// the walk along up to 256 siblings.
inline constexpr int DictionaryHashBits = 16;
struct CompressWorkArea {
  // The key and code of the string in each slot, then the codes of the 256
  // one-byte strings; which slots are in use.
  struct Entry {
    std::uint32_t key;
    std::uint32_t code;
  };
  std::array<Entry, (std::size_t{1} << DictionaryHashBits) + LiteralCount> entries;
  std::array<std::uint64_t, (std::size_t{1} << DictionaryHashBits) / 64> used;
  // The CodecOutBuffer: packed codes, handed to the sink in pieces.
  std::array<std::uint8_t, CodecBufferSize> stream;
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
inline constexpr std::size_t ExpandWindowSize = std::size_t{256} * 1024;
inline constexpr std::size_t ExpandHistory = std::size_t{64} * 1024;
inline constexpr std::size_t ExpandCopySlack = 16;  // short strings move as 16 bytes

struct ExpandWorkArea {
  std::array<StringEntry, std::size_t{1} << MaxCodeWidth> entries;
  std::array<std::uint8_t, std::size_t{1} << MaxCodeWidth> lastByte;  // the byte added to the prefix
  std::array<std::uint8_t, ExpandWindowSize + ExpandCopySlack> window;
};

// Compresses everything the input gives into the output. Returns
// Completed, or DiskError at once when the input or the output fails (what
// the output took before stays, what was still buffered is lost), or
// NotSmaller as soon as the stream would reach `streamLimit` bytes: the
// output then holds a part of the stream, shorter than the limit (the
// stream goes out in pieces, so it is given up before it is ever written
// to that length). `progress` hears of every piece of input taken, and of
// the empty one at its end. The outcome carries no error of its own: the
// source or sink that failed knows why.
// REQUIRES: 9 <= maxWidth <= 13.
Outcome lzwCompress(ByteSource& input, ByteSink& output, CompressWorkArea& workArea, int maxWidth,
                    std::uint64_t streamLimit = NoStreamLimit, const Progress& progress = {});

// Expands the stream the input gives into the output; bytes after the
// EndCode are ignored. Returns Damaged, without writing what is still
// buffered, for a stream that does not start with a ClearCode, that uses a
// code not yet defined, that defines more than 2^maxWidth codes in a cycle,
// or that ends without an EndCode. A failing input or output and the
// progress as for lzwCompress (the progress counts bytes of the stream).
// REQUIRES: 9 <= maxWidth <= 13.
Outcome lzwExpand(ByteSource& input, ByteSink& output, ExpandWorkArea& workArea, int maxWidth,
                  const Progress& progress = {});

}  // namespace lzw
