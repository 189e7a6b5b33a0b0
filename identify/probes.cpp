#include "identify/probes.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file.h"

namespace identify {

namespace {

using platform::Access;
using platform::File;

// What one look into a file gave: its size and the bytes read.
struct Look {
  std::uint64_t fileSize = 0;
  std::size_t count = 0;
};

// The one place where the probes meet the file services, and the one that
// turns their failures into "no answer": opens `path` for `access` and reads
// up to `size` bytes at `offset` into `into`. Nothing when the open is
// refused or a positioning or read fails; never throws. The special probes
// ask for reading and writing (they never write), so a file that refuses
// that, read-only or held by another program, answers no there.
std::optional<Look> lookInto(const std::string& path, Access access, std::uint64_t offset, void* into,
                             std::size_t size) {
  File file;
  if (File::tryOpen(path, access, file) != 0) return std::nullopt;
  try {
    Look look;
    look.fileSize = file.size();
    if (size > 0) {
      file.seek(offset);
      look.count = file.read(into, size);
    }
    return look;
  } catch (const platform::DosError&) {
    return std::nullopt;
  }
}

// Reads the first `size` bytes of `path` into a window set to 00 first, so
// that the bytes past the end of a shorter file read as 00. Nothing when the
// open is refused or a read fails.
std::optional<std::vector<std::uint8_t>> readStart(const std::string& path, Access access, std::size_t size) {
  std::vector<std::uint8_t> window(size, 0x00);
  if (!lookInto(path, access, 0, window.data(), window.size())) return std::nullopt;
  return window;
}

std::string_view asText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::uint16_t wordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// A window text probe: `text` first occurs at one of `offsets` in the file's
// first `size` bytes.
bool textInWindow(const std::string& path, std::size_t size, std::string_view text,
                  std::initializer_list<std::size_t> offsets) {
  const auto window = readStart(cutPath(path), Access::ReadWrite, size);
  if (!window) return false;
  const auto found = firstOffset(text, asText(*window));
  return found && std::find(offsets.begin(), offsets.end(), *found) != offsets.end();
}

// The first `size` bytes of a file of at least MinLargeFileSize bytes, for
// the large-file probes; nothing for a smaller file or a refused open.
std::optional<std::vector<std::uint8_t>> largeFileStart(const std::string& path, std::size_t size) {
  const std::string cut = cutPath(path);
  if (fileSizeOf(cut) < MinLargeFileSize || !isPlainFile(cut)) return std::nullopt;
  return readStart(cut, Access::ReadWrite, size);
}

bool bytesAre(const std::vector<std::uint8_t>& window, std::size_t offset, std::uint8_t first,
              std::uint8_t second) {
  return window[offset] == first && window[offset + 1] == second;
}

// Where the appended data of a self-extracting file begins: after the stub,
// or at 0 for a file without one.
std::uint64_t dataStart(const std::string& path) {
  return hasExeStub(path) ? static_cast<std::uint64_t>(exeStubSize(path)) : 0;
}

}  // namespace

std::string cutPath(const std::string& path) { return path.substr(0, MaxPathLength); }

std::optional<std::size_t> firstOffset(std::string_view pattern, std::string_view window) {
  if (pattern.empty() || window.empty()) return std::nullopt;
  const std::size_t found = window.find(pattern);
  if (found == std::string_view::npos) return std::nullopt;
  return found;
}

bool isPlainFile(const std::string& path) {
  const platform::FileStatus status = platform::statusOf(cutPath(path));
  return status.exists && status.regular;
}

std::string namePart(const std::string& path) {
  const std::string cut = cutPath(path);
  const std::size_t separator = cut.find_last_of("\\:/");
  const std::string name = separator == std::string::npos ? cut : cut.substr(separator + 1);
  return name.substr(0, NamePartLength);
}

std::string extensionOf(const std::string& path) {
  const std::string name = namePart(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return name.substr(dot, ExtensionLength);
}

std::int32_t fileSizeOf(const std::string& path) {
  const auto look = lookInto(cutPath(path), Access::ReadOnly, 0, nullptr, 0);
  if (!look) return -1;
  // The host allows files beyond 2 GiB; wrapping such a size would make a
  // huge file look small (or negative), so it counts as the largest size.
  return static_cast<std::int32_t>(
      std::min<std::uint64_t>(look->fileSize, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t exeStubSize(const std::string& path) {
  constexpr std::size_t LastPageBytesOffset = 2;
  constexpr std::size_t PageCountOffset = 4;
  const auto header = readStart(cutPath(path), Access::ReadOnly, PageCountOffset + 2);
  if (!header) return -1;
  const std::int32_t lastPageBytes = wordAt(*header, LastPageBytesOffset);
  const std::int32_t pages = wordAt(*header, PageCountOffset);
  return (pages - 1) * static_cast<std::int32_t>(ExePageSize) + lastPageBytes;
}

bool hasExeStub(const std::string& path) {
  const std::string cut = cutPath(path);
  const auto start = readStart(cut, Access::ReadOnly, 2);
  return start && bytesAre(*start, 0, 'M', 'Z') && exeStubSize(cut) > 0;
}

bool readHead(const std::string& path, HeadWindow& window) {
  const std::string cut = cutPath(path);
  const std::int32_t size = fileSizeOf(cut);
  if (size < MinHeadFileSize) return false;  // also -1: cannot be opened
  const std::uint64_t start = dataStart(cut);
  // The length comes from the whole file, also when a stub is skipped.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(size), HeadWindowCapacity);
  std::array<std::uint8_t, HeadWindowCapacity> bytes{};
  if (!lookInto(cut, Access::ReadOnly, start, bytes.data(), length)) return false;
  window.bytes = bytes;
  window.length = length;
  return true;
}

bool probeAin(const std::string& path) { return textInWindow(path, 35, "AIN", {32}); }
bool probeUc2x(const std::string& path) { return textInWindow(path, 32, "UC2X", {28}); }
bool probeWwp(const std::string& path) { return textInWindow(path, 31, "WWP", {28}); }
bool probeArxTag(const std::string& path) { return textInWindow(path, 41, "$ARX", {5, 37}); }
bool probeRsfx(const std::string& path) { return textInWindow(path, 32, "RSFX", {28}); }

bool probeLzMark(const std::string& path) {
  const auto w = largeFileStart(path, 30);
  return w && bytesAre(*w, 28, 'L', 'Z');
}

bool probeTzMark(const std::string& path) {
  const auto w = largeFileStart(path, 30);
  return w && bytesAre(*w, 28, 't', 'z');
}

bool probePkMark(const std::string& path) {
  const auto w = largeFileStart(path, 48);
  return w && (bytesAre(*w, 30, 'P', 'K') || bytesAre(*w, 46, 'P', 'K'));
}

bool probeDlz(const std::string& path) {
  const auto w = largeFileStart(path, 111);
  if (!w) return false;
  const auto dlzAt = [&](std::size_t d) { return (*w)[d] == 'd' && (*w)[d + 1] == 'l' && (*w)[d + 2] == 'z'; };
  // The six variants, in their order; the first that holds decides.
  return (dlzAt(35) && bytesAre(*w, 0, 0x0B, 0x0E)) || (dlzAt(65) && bytesAre(*w, 0, 0xF9, 0x9C)) ||
         (dlzAt(87) && bytesAre(*w, 18, 0x9D, 0x89)) || (dlzAt(87) && bytesAre(*w, 0, 0x9D, 0x89)) ||
         (dlzAt(107) && bytesAre(*w, 18, 0x9D, 0x89)) || (dlzAt(108) && bytesAre(*w, 18, 0x9D, 0x89));
}

std::optional<std::size_t> mpegAudioFrameLength(std::uint32_t header) {
  constexpr std::uint32_t Sync = 0xFFE00000;  // 11 set bits
  if ((header & Sync) != Sync) return std::nullopt;
  const unsigned version = (header >> 19) & 3;        // 0: 2.5, 1: reserved, 2: 2, 3: 1
  const unsigned layer = (header >> 17) & 3;          // 0: reserved, 1: III, 2: II, 3: I
  const unsigned bitrateIndex = (header >> 12) & 15;  // 0: free format, 15: bad
  const unsigned rateIndex = (header >> 10) & 3;      // 3: reserved
  const unsigned padding = (header >> 9) & 1;
  const unsigned emphasis = header & 3;  // 2: reserved
  if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2) {
    return std::nullopt;
  }
  // Bitrates in kbit/s by bitrate index: MPEG 1 layers I, II, III, then
  // MPEG 2 and 2.5 layer I, and their layers II and III.
  static constexpr std::uint16_t Bitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
  };
  // Sample rates in Hz by version, then by rate index.
  static constexpr std::uint32_t SampleRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  const bool mpeg1 = version == 3;
  const int row = mpeg1 ? 3 - static_cast<int>(layer) : (layer == 3 ? 3 : 4);
  const std::size_t bitrate = std::size_t{Bitrates[row][bitrateIndex]} * 1000;
  const std::size_t rate = SampleRates[version][rateIndex];
  if (layer == 3) return (12 * bitrate / rate + padding) * 4;  // slots of four bytes
  // Bytes per frame: samples per frame times bits per second over eight bits
  // per byte, over samples per second.
  const std::size_t samplesPerFrame = (layer == 1 && !mpeg1) ? 576 : 1152;
  return samplesPerFrame / 8 * bitrate / rate + padding;
}

bool probeMpegAudioFrames(const std::string& path) {
  // Two frame headers of one stream agree in sync, version, layer and sample
  // rate; the bitrate may change from frame to frame.
  constexpr std::uint32_t SameStream = 0xFFFE0C00;
  constexpr std::size_t HeaderSize = 4;
  const std::string cut = cutPath(path);
  const std::int32_t size = fileSizeOf(cut);
  const auto w = readStart(cut, Access::ReadOnly, MpegAudioMaxFrameLength + HeaderSize);
  if (size < 0 || !w) return false;
  const auto headerAt = [&](std::size_t offset) {
    std::uint32_t header = 0;
    for (std::size_t i = 0; i < HeaderSize; ++i) header = header << 8 | (*w)[offset + i];
    return header;
  };
  const std::uint32_t first = headerAt(0);
  const auto length = mpegAudioFrameLength(first);
  // The second header must lie whole in the file: the 00 bytes that pad the
  // window past the end would make a valid last header byte.
  if (!length || static_cast<std::size_t>(size) < *length + HeaderSize) return false;
  const std::uint32_t second = headerAt(*length);
  return mpegAudioFrameLength(second) && (first & SameStream) == (second & SameStream);
}

bool probeTail(const std::string& path, ArchiveKind tailKind) {
  std::array<std::uint8_t, 3> tail{};
  const std::string cut = cutPath(path);
  const auto sized = lookInto(cut, Access::ReadWrite, 0, nullptr, 0);
  if (!sized || sized->fileSize < tail.size()) return false;
  const auto look = lookInto(cut, Access::ReadWrite, sized->fileSize - tail.size(), tail.data(), tail.size());
  if (!look || look->count != tail.size()) return false;
  const auto [t1, t2, t3] = tail;
  switch (tailKind) {
    case kind::DwcTail: return t1 == 'D' && t2 == 'W' && t3 == 'C';
    case kind::PtTail: return t1 == 'P' && t2 == 'T' && t3 == ' ';
    case kind::ZerosTail: return t1 == 0x00 && t2 == 0x00 && t3 >= '0' && t3 <= 'z';
    default: return false;
  }
}

ArchiveKind scanArcHeaders(const std::string& path) {
  constexpr std::uint8_t ArcMark = 0x1A;
  const std::string cut = cutPath(path);
  const std::uint64_t start = dataStart(cut);
  ArchiveKind result = 0;
  // A chain of stored headers can be long; reading many records at a time
  // keeps it to few reads. Only whole records count, as with one read each.
  // A read that fails ends the chain like a short one.
  std::vector<std::uint8_t> block(ArcRecordSize * 256);
  for (std::uint64_t at = start;; at += block.size()) {
    const auto look = lookInto(cut, Access::ReadWrite, at, block.data(), block.size());
    if (!look) return result;
    const std::size_t records = look->count / ArcRecordSize;
    for (std::size_t r = 0; r < records; ++r) {
      const std::uint8_t* record = block.data() + r * ArcRecordSize;
      if (record[0] != ArcMark) return result;
      result = kind::Arc;
      const std::uint8_t method = record[1];
      if (method < 0x0A) continue;  // the next record follows directly
      if (method >= 0x48) return kind::ArcMethod48Up;
      if (method == 0x14) return kind::ArcMethod14;
      return kind::ArcMethod0ATo47;
    }
    if (look->count < block.size()) return result;  // the chain ran into the end of the file
  }
}

}  // namespace identify
