// The codec cores: a whole file to the compressed stream of lzw_format.h and
// back, between two files the caller has opened.
//
// A Codec holds what the cores share, the two 8192-byte buffers and the
// console of the disk-error exit, so that nothing of a run lives in globals.
// One Codec belongs to one wrapper call (see codec_files.h); a Codec runs one
// core at a time.
#pragma once

#include <array>
#include <cstdint>

#include "lzw/lzw_format.h"
#include "platform/console.h"
#include "platform/file.h"

namespace lzw {

// How a core ended.
enum class CoreOutcome {
  Completed,  // the whole stream was written (or read back)
  Abandoned,  // a read, write or positioning failed: the disk-error exit was taken
  Damaged,    // expansion only: the stream is not one the compressor can write
};

// The compressor's dictionary: the strings of the current cycle in an
// open-addressed hash table keyed by (prefix code, next byte). It gives the
// same codes as a first-child/next-sibling tree would, at one probe or two
// per input byte instead of a walk along up to 256 siblings.
inline constexpr int DictionaryHashBits = 14;  // 16384 slots for at most 7934 strings
struct DictionarySlot {
  // Cycle number (bits 21 and up), next byte (bits 13 to 20) and prefix code
  // (bits 0 to 12). A slot whose cycle number is not the current one is
  // free, so starting a cycle costs nothing.
  std::uint32_t key;
  std::uint32_t code;  // the string's code, 258 to 8191
};
struct CompressWorkArea {
  std::array<DictionarySlot, std::size_t{1} << DictionaryHashBits> slots;
};

// The decompressor's string table: entry n describes code n.
struct StringEntry {
  std::uint16_t prefix;  // the code this string extends by one byte
  std::uint16_t length;  // bytes in the string
  std::uint8_t last;     // the byte it adds to its prefix's string
  std::uint8_t first;    // the first byte of the string
};
struct ExpandWorkArea {
  std::array<StringEntry, std::size_t{1} << MaxCodeWidth> entries;
  // A string that does not fit into what is left of the output buffer is
  // spelled here, last byte first, and then copied out.
  std::array<std::uint8_t, MaxStringLength> stack;
};

class Codec {
 public:
  // `console` is where the disk-error exit clears the screen; the message
  // itself always goes to standard output.
  explicit Codec(platform::Console& console) : console_(console) {}
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  // Compresses everything from the input's current position to its end into
  // the output, starting at byte `streamOffset` of the output. Neither file
  // is closed. A failed read, write or positioning clears the screen, prints
  // the disk-error message and returns Abandoned at once; what the output
  // received before stays, what was still buffered is lost.
  // REQUIRES: input open for reading, output open for writing; 9 <= maxWidth <= 13.
  CoreOutcome lzwCompress(platform::File& input, platform::File& output,
                          std::uint32_t streamOffset, CompressWorkArea& workArea, int maxWidth);

  // Expands the stream that starts at byte `streamOffset` of the input into
  // the output, from the output's current position; bytes after the EndCode
  // are ignored. Returns Damaged, without writing what is still buffered, for
  // a stream that does not start with a ClearCode, that uses a code not yet
  // defined, that defines more than 2^maxWidth codes in a cycle, or that ends
  // without an EndCode. Disk errors as for lzwCompress.
  // REQUIRES: input open for reading, output open for writing; 9 <= maxWidth <= 13.
  CoreOutcome lzwExpand(platform::File& input, platform::File& output,
                        std::uint32_t streamOffset, ExpandWorkArea& workArea, int maxWidth);

 private:
  void diskErrorExit();

  platform::Console& console_;
  // Compression: input bytes, then packed codes. Expansion: the stream, then
  // expanded bytes. Neither carries anything from one call to the next.
  std::array<std::uint8_t, CodecBufferSize> codecInBuffer_;
  std::array<std::uint8_t, CodecBufferSize> codecOutBuffer_;
};

}  // namespace lzw
