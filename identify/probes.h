// What the format identifier reads of a file: the name part and extension of
// the name the user gave, and, from the file the caller holds open, its size,
// its executable stub, the first-bytes window and the special probes at fixed
// places of the file.
//
// The file is reached through its descriptor alone, by positioned reads that
// leave its position as it is: nothing is opened by name, so what is read is
// the file held, whatever its name leads to by then. Nothing writes, renames,
// deletes or prints, and nothing reports an error: a part of the file that
// cannot be read gives the negative answer (false, 0, or -1 for the sizes).
//
// The special probes (window text, large-file, tail, ARC scan) answer no for
// a file that would not open for reading and writing (a read-only file, one
// this process may not write), although they never write; the size, stub and
// window operations, and the MPEG audio frame probe of the later formats,
// answer for any file that can be read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "identify/kinds.h"
#include "platform/file.h"

namespace identify {

inline constexpr std::size_t MaxPathLength = 79;   // longer names are cut to this
inline constexpr std::size_t NamePartLength = 12;  // an 8.3 name fits whole
inline constexpr std::size_t ExtensionLength = 4;  // the dot and three more
inline constexpr std::size_t HeadWindowCapacity = 255;
inline constexpr std::int32_t MinHeadFileSize = 20;    // smaller files have no window
inline constexpr std::int32_t MinLargeFileSize = 331;  // for the large-file probes
inline constexpr std::size_t ArcRecordSize = 29;
inline constexpr std::size_t ExePageSize = 512;

// The first bytes of a file (after an executable stub), in which the
// identification rules search their signatures. Bytes the file did not
// deliver are 00 and still count towards `length`.
struct HeadWindow {
  std::array<std::uint8_t, HeadWindowCapacity> bytes{};
  std::size_t length = 0;  // 20 to 255 once filled

  // The window as a byte string for the search rule.
  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), length}; }
};

// The file's first bytes from offset 0, 00 past the end of a shorter file:
// the executable header, the windows of the probes that read from the start
// (at most 111 bytes) and, for a file without a stub, the head window.
inline constexpr std::size_t StartLength = HeadWindowCapacity;
using StartBytes = std::array<std::uint8_t, StartLength>;

// The file being identified, held open by the caller, and what the probes
// read of it. Its size and its first bytes are read once, when it is made;
// the last three bytes and whether the file would open for writing are
// asked once, when a probe first needs them. `file` must stay open, and
// unchanged, for as long as this lives.
class Source {
 public:
  explicit Source(const platform::File& file);
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  const platform::File& file() const { return file_; }
  // The size in bytes, or -1 when the file does not tell (it is not open).
  // A size beyond the 32-bit range counts as the largest 32-bit value.
  std::int32_t size() const { return size_; }
  // The first StartLength bytes; nothing when they could not be read.
  const std::optional<StartBytes>& start() const { return start_; }
  // For the special probes: the file would open for reading and writing.
  bool writable() const;
  // The last three bytes; nothing for a file shorter than three bytes or
  // when they could not be read.
  const std::optional<std::array<std::uint8_t, 3>>& tail() const;

 private:
  const platform::File& file_;
  std::uint64_t fileSize_ = 0;
  std::int32_t size_ = -1;
  std::optional<StartBytes> start_;
  mutable std::optional<bool> writable_;
  mutable bool tailRead_ = false;
  mutable std::optional<std::array<std::uint8_t, 3>> tail_;
};

// The first MaxPathLength characters of `path`.
std::string cutPath(const std::string& path);

// The smallest offset at which `pattern` occurs in `window` (case-sensitive,
// 00 bytes included), or nothing when it does not occur or either is empty.
// A signature "at k" holds only when this is exactly k.
std::optional<std::size_t> firstOffset(std::string_view pattern, std::string_view window);

// The last component of the path (after the last "\", ":" or "/"), cut to
// NamePartLength characters.
std::string namePart(const std::string& path);

// The extension of namePart(path) from its last "." on, cut to
// ExtensionLength characters, case unchanged; empty when there is no dot.
std::string extensionOf(const std::string& path);

// (P - 1) * 512 + L from the words L at offset 2 and P at offset 4 of an
// executable header.
std::int32_t exeStubSize(const StartBytes& start);

// True when the file begins "MZ" and exeStubSize is above 0: the data
// appended after the stub is what readHead and scanArcHeaders look at.
bool hasExeStub(const StartBytes& start);

// Fills `window` with min(size, 255) bytes from the end of the executable stub
// (or from offset 0), 00 where the file ends first. False, and `window` left
// alone, when the file is shorter than 20 bytes or cannot be read.
bool readHead(const Source& source, HeadWindow& window);

// Window text probes: the text at a fixed offset of the file's first N bytes
// (00 past the end of a shorter file), by the first-occurrence rule.
bool probeAin(const Source& source);     // "AIN" at 32 of 35
bool probeUc2x(const Source& source);    // "UC2X" at 28 of 32
bool probeWwp(const Source& source);     // "WWP" at 28 of 31
bool probeArxTag(const Source& source);  // "$ARX" at 5 or 37 of 41
bool probeRsfx(const Source& source);    // "RSFX" at 28 of 32

// Large-file byte probes: false for a file below MinLargeFileSize bytes;
// otherwise single bytes at fixed offsets from the file's start.
bool probeLzMark(const Source& source);  // "LZ" at 28
bool probeTzMark(const Source& source);  // "tz" at 28
bool probePkMark(const Source& source);  // "PK" at 30 or at 46
bool probeDlz(const Source& source);     // "dlz" with marker bytes, six variants

// MPEG audio frames: the frame header at file offset 0 is valid (an 11-bit
// sync, a known version and layer, a bitrate index other than free or bad, a
// known sample rate and emphasis), and the file holds, where that frame ends,
// the header of a second frame of the same stream (same version, layer and
// sample rate). One header alone could be chance; two in a row are audio.
// Like the other probes it reads from offset 0, an executable stub included,
// but it asks nothing about writing, so that a read-only file is recognised.
bool probeMpegAudioFrames(const Source& source);

// The length in bytes of the MPEG audio frame whose 32-bit header (first byte
// most significant) is `header`, padding included; nothing when the header is
// not valid. At most MpegAudioMaxFrameLength.
inline constexpr std::size_t MpegAudioMaxFrameLength = 2881;  // Layer II, 160 kbit/s, 8 kHz, padded
std::optional<std::size_t> mpegAudioFrameLength(std::uint32_t header);

// The last three bytes of the file, for kind::DwcTail ("DWC"), kind::PtTail
// ("PT ") or kind::ZerosTail (00 00 then "0" to "z"); false for any other
// kind and for a file shorter than three bytes.
bool probeTail(const Source& source, ArchiveKind tailKind);

// Walks the chain of 29-byte records that begin with 1A, from the end of the
// executable stub on: 0 when the first record does not begin with 1A or is
// not whole; kind::Arc when the chain ends after records whose method byte
// is below 10; at the first record whose method byte is 10 or more,
// kind::ArcMethod48Up for 48h or more, kind::ArcMethod14 for 14h and
// kind::ArcMethod0ATo47 otherwise.
ArchiveKind scanArcHeaders(const Source& source);

}  // namespace identify
