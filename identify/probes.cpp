#include "identify/probes.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

#include "platform/dos_error.h"

namespace identify {

namespace {

using platform::File;

// The one place where the probes meet the file services, and the one that
// turns their failures into "no answer": reads up to `count` bytes at
// `offset` of `file` into `into` and gives the number read (fewer only at
// the end of the file). Nothing when the file is not open or the read
// fails; never throws.
std::optional<std::size_t> readAt(const File& file, std::uint64_t offset, void* into, std::size_t count) {
  if (!file.isOpen()) return std::nullopt;
  try {
    return file.readAt(offset, into, count);
  } catch (const platform::DosError&) {
    return std::nullopt;
  }
}

// The file's size, or nothing when it does not tell.
std::optional<std::uint64_t> sizeOf(const File& file) {
  if (!file.isOpen()) return std::nullopt;
  try {
    return file.size();
  } catch (const platform::DosError&) {
    return std::nullopt;
  }
}

std::string_view asText(const std::uint8_t* bytes, std::size_t count) {
  return {reinterpret_cast<const char*>(bytes), count};
}

template <typename Bytes>
std::uint16_t wordAt(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

template <typename Bytes>
bool bytesAre(const Bytes& bytes, std::size_t offset, std::uint8_t first, std::uint8_t second) {
  return bytes[offset] == first && bytes[offset + 1] == second;
}

// A window text probe: `text` first occurs at one of `offsets` in the file's
// first `size` bytes.
bool textInWindow(const Source& source, std::size_t size, std::string_view text,
                  std::initializer_list<std::size_t> offsets) {
  if (!source.start() || !source.writable()) return false;
  const auto found = firstOffset(text, asText(source.start()->data(), size));
  return found && std::find(offsets.begin(), offsets.end(), *found) != offsets.end();
}

// The first bytes of a file of at least MinLargeFileSize bytes, for the
// large-file probes; nothing for a smaller file or one that would not open
// for writing.
const StartBytes* largeFileStart(const Source& source) {
  if (source.size() < MinLargeFileSize || !source.start() || !source.writable()) return nullptr;
  return &*source.start();
}

// Where the appended data of a self-extracting file begins: after the stub,
// or at 0 for a file without one (or whose first bytes could not be read).
std::uint64_t dataStart(const Source& source) {
  const auto& start = source.start();
  return start && hasExeStub(*start) ? static_cast<std::uint64_t>(exeStubSize(*start)) : 0;
}

}  // namespace

Source::Source(const File& file) : file_(file) {
  const auto size = sizeOf(file);
  if (!size) return;
  fileSize_ = *size;
  // The host allows files beyond 2 GiB; wrapping such a size would make a
  // huge file look small (or negative), so it counts as the largest size.
  size_ = static_cast<std::int32_t>(std::min<std::uint64_t>(*size, std::numeric_limits<std::int32_t>::max()));
  StartBytes bytes{};
  if (readAt(file, 0, bytes.data(), bytes.size())) start_ = bytes;
}

bool Source::writable() const {
  if (!writable_) writable_ = file_.wouldOpenForWriting();
  return *writable_;
}

const std::optional<std::array<std::uint8_t, 3>>& Source::tail() const {
  if (!tailRead_) {
    tailRead_ = true;
    std::array<std::uint8_t, 3> bytes{};
    if (size_ >= 0 && fileSize_ >= bytes.size()) {
      const auto count = readAt(file_, fileSize_ - bytes.size(), bytes.data(), bytes.size());
      if (count && *count == bytes.size()) tail_ = bytes;
    }
  }
  return tail_;
}

std::string cutPath(const std::string& path) { return path.substr(0, MaxPathLength); }

std::optional<std::size_t> firstOffset(std::string_view pattern, std::string_view window) {
  if (pattern.empty() || window.empty()) return std::nullopt;
  const std::size_t found = window.find(pattern);
  if (found == std::string_view::npos) return std::nullopt;
  return found;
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

std::int32_t exeStubSize(const StartBytes& start) {
  constexpr std::size_t LastPageBytesOffset = 2;
  constexpr std::size_t PageCountOffset = 4;
  const std::int32_t lastPageBytes = wordAt(start, LastPageBytesOffset);
  const std::int32_t pages = wordAt(start, PageCountOffset);
  return (pages - 1) * static_cast<std::int32_t>(ExePageSize) + lastPageBytes;
}

bool hasExeStub(const StartBytes& start) { return bytesAre(start, 0, 'M', 'Z') && exeStubSize(start) > 0; }

bool readHead(const Source& source, HeadWindow& window) {
  if (source.size() < MinHeadFileSize || !source.start()) return false;  // also -1: no size
  const std::uint64_t start = dataStart(source);
  // The length comes from the whole file, also when a stub is skipped.
  const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(source.size()), HeadWindowCapacity);
  std::array<std::uint8_t, HeadWindowCapacity> bytes{};
  if (start == 0) {
    // The first bytes, already read, are the window: 00 past the length
    // too, since the length is at most the file's size.
    bytes = *source.start();
  } else if (!readAt(source.file(), start, bytes.data(), length)) {
    return false;
  }
  window.bytes = bytes;
  window.length = length;
  return true;
}

bool probeAin(const Source& source) { return textInWindow(source, 35, "AIN", {32}); }
bool probeUc2x(const Source& source) { return textInWindow(source, 32, "UC2X", {28}); }
bool probeWwp(const Source& source) { return textInWindow(source, 31, "WWP", {28}); }
bool probeArxTag(const Source& source) { return textInWindow(source, 41, "$ARX", {5, 37}); }
bool probeRsfx(const Source& source) { return textInWindow(source, 32, "RSFX", {28}); }

bool probeLzMark(const Source& source) {
  const StartBytes* w = largeFileStart(source);
  return w != nullptr && bytesAre(*w, 28, 'L', 'Z');
}

bool probeTzMark(const Source& source) {
  const StartBytes* w = largeFileStart(source);
  return w != nullptr && bytesAre(*w, 28, 't', 'z');
}

bool probePkMark(const Source& source) {
  const StartBytes* w = largeFileStart(source);
  return w != nullptr && (bytesAre(*w, 30, 'P', 'K') || bytesAre(*w, 46, 'P', 'K'));
}

bool probeDlz(const Source& source) {
  const StartBytes* w = largeFileStart(source);
  if (w == nullptr) return false;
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

bool probeMpegAudioFrames(const Source& source) {
  // Two frame headers of one stream agree in sync, version, layer and sample
  // rate; the bitrate may change from frame to frame.
  constexpr std::uint32_t SameStream = 0xFFFE0C00;
  constexpr std::size_t HeaderSize = 4;
  const std::int32_t size = source.size();
  if (size < 0) return false;
  std::vector<std::uint8_t> w(MpegAudioMaxFrameLength + HeaderSize, 0x00);  // 00 past the end
  if (!readAt(source.file(), 0, w.data(), w.size())) return false;
  const auto headerAt = [&](std::size_t offset) {
    std::uint32_t header = 0;
    for (std::size_t i = 0; i < HeaderSize; ++i) header = header << 8 | w[offset + i];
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

bool probeTail(const Source& source, ArchiveKind tailKind) {
  if (!source.writable() || !source.tail()) return false;
  const auto [t1, t2, t3] = *source.tail();
  switch (tailKind) {
    case kind::DwcTail: return t1 == 'D' && t2 == 'W' && t3 == 'C';
    case kind::PtTail: return t1 == 'P' && t2 == 'T' && t3 == ' ';
    case kind::ZerosTail: return t1 == 0x00 && t2 == 0x00 && t3 >= '0' && t3 <= 'z';
    default: return false;
  }
}

ArchiveKind scanArcHeaders(const Source& source) {
  constexpr std::uint8_t ArcMark = 0x1A;
  if (!source.writable()) return 0;
  ArchiveKind result = 0;
  // A chain of stored headers can be long; reading many records at a time
  // keeps it to few reads. Only whole records count, as with one read each.
  // A read that fails ends the chain like a short one.
  std::vector<std::uint8_t> block(ArcRecordSize * 256);
  for (std::uint64_t at = dataStart(source);; at += block.size()) {
    const auto count = readAt(source.file(), at, block.data(), block.size());
    if (!count) return result;
    const std::size_t records = *count / ArcRecordSize;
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
    if (*count < block.size()) return result;  // the chain ran into the end of the file
  }
}

}  // namespace identify
