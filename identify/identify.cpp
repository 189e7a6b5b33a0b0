#include "identify/identify.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "identify/probes.h"

namespace identify {

namespace {

using namespace std::string_view_literals;

// The file being identified: its name (cut), what the probes read of it,
// and its first-bytes window.
struct Subject {
  std::string_view name;
  const Source* source;
  HeadWindow head;

  // `text` first occurs in the window exactly at `offset`.
  bool at(std::string_view text, std::size_t offset) const {
    const auto found = firstOffset(text, head.view());
    return found && *found == offset;
  }
  // `text` first occurs in the window at an offset from `low` to `high`.
  bool firstWithin(std::string_view text, std::size_t low, std::size_t high) const {
    const auto found = firstOffset(text, head.view());
    return found && *found >= low && *found <= high;
  }
  // The window byte at `offset`; 00 past what the file delivered.
  char byte(std::size_t offset) const { return static_cast<char>(head.bytes[offset]); }
  bool extensionIs(std::string_view extension) const { return extensionOf(std::string(name)) == extension; }

  // For the later formats, whose fields stand at fixed offsets: these compare
  // there directly, without the first-occurrence rule, which would reject a
  // file whose earlier bytes (a size, a name) happened to hold the same text.
  // The window holds `count` bytes from `offset` on.
  bool has(std::size_t offset, std::size_t count) const {
    return offset <= head.length && count <= head.length - offset;
  }
  // The bytes from `offset` on are `text`.
  bool bytesAre(std::size_t offset, std::string_view text) const {
    return has(offset, text.size()) && head.view().substr(offset, text.size()) == text;
  }
  // A byte of the window, 00 past its end; a rule checks `has` for the
  // bytes it needs.
  std::uint8_t u8(std::size_t offset) const { return offset < head.length ? head.bytes[offset] : 0; }
  std::uint16_t le16(std::size_t offset) const {
    return static_cast<std::uint16_t>(u8(offset) | u8(offset + 1) << 8);
  }
  std::uint16_t be16(std::size_t offset) const {
    return static_cast<std::uint16_t>(u8(offset) << 8 | u8(offset + 1));
  }
  std::uint32_t le32(std::size_t offset) const {
    return le16(offset) | static_cast<std::uint32_t>(le16(offset + 2)) << 16;
  }
  std::uint32_t be32(std::size_t offset) const {
    return static_cast<std::uint32_t>(be16(offset)) << 16 | be16(offset + 2);
  }
  // The window from `offset` on, for a stream that begins inside another
  // format (a member of an archive).
  Subject from(std::size_t offset) const {
    Subject rest{name, source, {}};
    if (offset < head.length) {
      std::copy(head.bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                head.bytes.begin() + static_cast<std::ptrdiff_t>(head.length), rest.head.bytes.begin());
      rest.head.length = head.length - offset;
    }
    return rest;
  }
};

// One row of a rule table: when `holds` is true, the result is `kind`, or,
// for a group, whatever the group's own table `decidedBy` says.
struct Row {
  ArchiveKind kind;
  bool (*holds)(const Subject&);
  ArchiveKind (*decidedBy)(const Subject&) = nullptr;
};

// The first row that holds decides: the order of the rows is behaviour.
ArchiveKind firstHolding(std::span<const Row> table, const Subject& s) {
  for (const Row& row : table) {
    if (row.holds(s)) return row.decidedBy != nullptr ? row.decidedBy(s) : row.kind;
  }
  return NoKnownFormat;
}

// Byte escapes are split from a following hex digit ("\x91" "3HF"), or the
// escape would swallow it.

bool crushGroupApplies(const Subject& s) {
  return s.at("CRUSH$"sv, 34) || s.firstWithin(".CRU"sv, 23, 38) || s.firstWithin(".cru"sv, 23, 30) ||
         s.firstWithin(".cru"sv, 81, 88) || s.at("CRUSH"sv, 0);
}

// When the CRUSH group applies, only this table is tried; no row: 0.
constexpr Row CrushTable[] = {
    /* A1 */ {kind::Crush, [](const Subject& s) { return s.at("CRUSH"sv, 0); }},
    /* A2 */ {kind::CrushZip, [](const Subject& s) { return s.at("PK\x03\x04"sv, 0); }},
    /* A3 */
    {kind::CrushArj,
     [](const Subject& s) { return s.at("\x60\xEA"sv, 0) || s.at("\x60\xEA"sv, 2) || s.at(".ARJ"sv, 40); }},
    /* A4 */ {kind::CrushLha, [](const Subject& s) { return s.at("-lh"sv, 2); }},
    /* A5 */ {kind::CrushZoo, [](const Subject& s) { return s.at("ZOO"sv, 0); }},
    /* A6 */ {kind::CrushHa, [](const Subject& s) { return s.at("HA"sv, 0); }},
};

// Decides once row B52 applies; its last row always holds.
constexpr Row LhaTable[] = {
    /* L1 */ {kind::LhaLz, [](const Subject& s) { return s.at("-lZ"sv, 2) && s.byte(6) == '-'; }},
    /* L2 */ {kind::Arx, [](const Subject& s) { return s.at("-lh1-"sv, 2) && s.extensionIs(".ARX"sv); }},
    /* L3 */ {kind::LhaLh7, [](const Subject& s) { return s.at("-lh7-"sv, 2); }},
    /* L4 */ {kind::Lha, [](const Subject&) { return true; }},
};

ArchiveKind decideByLhaTable(const Subject& s) { return firstHolding(LhaTable, s); }

bool lhaGroupApplies(const Subject& s) {
  return (s.at("-l"sv, 2) && s.byte(6) == '-') || (s.at("-l"sv, 3) && s.byte(7) == '-') ||
         (s.at("-l"sv, 11) && s.byte(15) == '-') || s.at("-TK1-"sv, 2);
}

// Every row gives a kind above 0, so 0 from firstHolding means that none held
// and the ARC-header scan decides.
constexpr Row MainList[] = {
    /* B1  */ {kind::Zip, [](const Subject& s) { return s.at("PK\x03\x04"sv, 0); }},
    /* B2  */ {kind::GzipWithNameOrCompress16Bit, [](const Subject& s) {
                return s.at("\x1F\x8B\x08\x08"sv, 0) || s.at("\x1F\x9D\x90"sv, 0);
              }},
    /* B3  */ {kind::Arj, [](const Subject& s) { return s.at("\x60\xEA"sv, 0) || s.at("\x60\xEA"sv, 2); }},
    /* B4  */ {kind::JarAt14, [](const Subject& s) { return s.at("\x1A" "Jar\x1B\x00"sv, 14); }},
    /* B5  */ {kind::Rar, [](const Subject& s) { return s.at("RE~^"sv, 0) || s.at("Rar"sv, 0) || probeRsfx(*s.source); }},
    /* B6  */ {kind::Hlsqz, [](const Subject& s) { return s.at("HLSQZ"sv, 0); }},
    /* B7  */ {kind::Sqwez, [](const Subject& s) { return s.at("SQWEZ"sv, 0); }},
    /* B8  */ {kind::Hpak, [](const Subject& s) { return s.at("HPAK"sv, 0); }},
    /* B9  */ {kind::ThreeHf, [](const Subject& s) { return s.at("\x91" "3HF"sv, 0); }},
    /* B10 */ {kind::Zoo, [](const Subject& s) { return s.at("\xDC\xA7\xC4\xFD"sv, 20); }},
    /* B11 */ {kind::Ha, [](const Subject& s) { return s.at("HA"sv, 0); }},
    /* B12 */ {kind::Bang11Or12, [](const Subject& s) { return s.at("!\x12"sv, 0) || s.at("!\x11"sv, 0); }},
    /* B13 */ {kind::Trtr, [](const Subject& s) { return s.at("TRtr"sv, 0); }},
    /* B14 */ {kind::Lm, [](const Subject& s) { return s.at("LM\x1A\x08\x00"sv, 0); }},
    /* B15 */ {kind::Lh5At3, [](const Subject& s) { return s.at("LH5"sv, 3); }},
    /* B16 */ {kind::Sb, [](const Subject& s) { return s.at("\xD4\x03" "SB \x00"sv, 0); }},
    /* B17 */ {kind::Ah, [](const Subject& s) { return s.at("-ah"sv, 2) && s.byte(6) == '-'; }},
    /* B18 */ {kind::Byte80To84At1, [](const Subject& s) {
                return (s.at("\x80"sv, 1) || s.at("\x81"sv, 1) || s.at("\x82"sv, 1) ||
                        s.at("\x83"sv, 1) || s.at("\x84"sv, 1)) && s.at("\x00"sv, 3);
              }},
    /* B19 */ {kind::Cpz, [](const Subject& s) { return s.at("\x00\x00\x00"sv, 1) && s.extensionIs(".CPZ"sv); }},
    /* B20 */ {kind::Jrchive, [](const Subject& s) { return s.at("JRchive"sv, 0); }},
    /* B21 */ {kind::Jarcs, [](const Subject& s) { return s.at("JARCS"sv, 0); }},
    /* B22 */ {kind::Ds, [](const Subject& s) { return s.at("DS\x00"sv, 0); }},
    /* B23 */ {kind::Pk0306, [](const Subject& s) { return s.at("PK\x03\x06"sv, 0); }},
    /* B24 */ {kind::Seven04, [](const Subject& s) { return s.at("7\x04"sv, 0); }},
    /* B25 */ {kind::YcAt14, [](const Subject& s) { return s.at("YC"sv, 14); }},
    /* B26 */ {kind::X1OrXhdr, [](const Subject& s) { return s.at("X1"sv, 0) || s.at("XhDr"sv, 0); }},
    /* B27 */ {kind::Vff2, [](const Subject& s) { return s.at("v\xFF" "2"sv, 0) || s.at("v\xFF" "2"sv, 4); }},
    /* B28 */ {kind::MagicAD3622, [](const Subject& s) { return s.at("\xAD" "6\""sv, 0); }},
    /* B29 */ {kind::Magic4EF5, [](const Subject& s) { return s.at("\x4E\xF5\x46\xE9\x6C\xE5"sv, 0); }},
    /* B30 */ {kind::Leolzw, [](const Subject& s) { return s.at("LEOLZW"sv, 0); }},
    /* B31 */ {kind::Gzip, [](const Subject& s) { return s.at("\x1F\x8B\x08"sv, 0); }},
    /* B32 */ {kind::Schf, [](const Subject& s) { return s.at("SChF"sv, 0); }},
    /* B33 */ {kind::Psa, [](const Subject& s) { return s.at("PSA"sv, 0); }},
    /* B34 */ {kind::Dsigdcc, [](const Subject& s) { return s.at("DSIGDCC"sv, 0); }},
    /* B35 */ {kind::Magic1F9F, [](const Subject& s) { return s.at("\x1F\x9F\x4A\x10\x0A"sv, 0); }},
    /* B36 */ {kind::MagicA8MpA8, [](const Subject& s) { return s.at("\xA8" "MP\xA8"sv, 0); }},
    /* B37 */ {kind::Vff, [](const Subject& s) { return s.at("v\xFF"sv, 0); }},
    /* B38 */ {kind::QelmTovra, [](const Subject& s) { return s.at("Qelm Tovra"sv, 0); }},
    /* B39 */ {kind::Magic0006, [](const Subject& s) { return s.at("\x00\x06"sv, 0); }},
    /* B40 */ {kind::Esp, [](const Subject& s) { return s.at("ESP"sv, 0); }},
    /* B41 */ {kind::Zpk, [](const Subject& s) { return s.at("\x01" "ZPK\x01"sv, 0); }},
    /* B42 */ {kind::MagicBC40, [](const Subject& s) { return s.at("\xBC\x40\x10\x00"sv, 0); }},
    /* B43 */ {kind::H2o, [](const Subject& s) { return s.at("-H2O"sv, 0); }},
    /* B44 */ {kind::Wic, [](const Subject& s) { return s.at("WIC"sv, 0); }},
    /* B45 */ {kind::Ows, [](const Subject& s) { return s.at("OWS "sv, 0); }},
    /* B46 */ {kind::Wwp, [](const Subject& s) { return s.at("WWP"sv, 0); }},
    /* B47 */ {kind::Gif, [](const Subject& s) { return s.at("GIF"sv, 0); }},
    /* B48 */ {kind::JpegJfif, [](const Subject& s) { return s.at("JFIF"sv, 6); }},
    /* B49 */ {kind::Hsi, [](const Subject& s) { return s.at("hsi"sv, 0); }},
    /* B50 */ {kind::Bsg, [](const Subject& s) {
                return s.at("\xFF" "BSG"sv, 0) || s.at("\xFF" "BSG"sv, 1) || s.at("\xFF" "BSG"sv, 3);
              }},
    /* B51 */ {kind::LbrPath, [](const Subject& s) { return s.name.find(".LBR") != std::string_view::npos; }},
    /* B52 */ {NoKnownFormat, lhaGroupApplies, decideByLhaTable},  // LhaLz, Arx, LhaLh7 or Lha
    /* B53 */ {kind::Uc2, [](const Subject& s) { return s.at("UC2"sv, 0); }},
    /* B54 */ {kind::Uc2x, [](const Subject& s) { return probeUc2x(*s.source); }},
    /* B55 */ {kind::AinAt32, [](const Subject& s) { return probeAin(*s.source); }},
    /* B56 */ {kind::LzMark, [](const Subject& s) { return probeLzMark(*s.source); }},
    /* B57 */ {kind::Dlz, [](const Subject& s) { return probeDlz(*s.source); }},
    /* B58 */ {kind::PkMark, [](const Subject& s) { return probePkMark(*s.source); }},
    /* B59 */ {kind::TzMark, [](const Subject& s) { return probeTzMark(*s.source); }},
    /* B60 */ {kind::WwpAt28, [](const Subject& s) { return probeWwp(*s.source); }},
    /* B61 */ {kind::Arx, [](const Subject& s) { return probeArxTag(*s.source); }},
    /* B62 */ {kind::DwcTail, [](const Subject& s) { return probeTail(*s.source, kind::DwcTail); }},
    /* B63 */ {kind::PtTail, [](const Subject& s) { return probeTail(*s.source, kind::PtTail); }},
    /* B64 */ {kind::ZerosTail, [](const Subject& s) {
                return probeTail(*s.source, kind::ZerosTail) && s.at("\x0F"sv, 2);
              }},
};

// The later formats. Each predicate checks that the window holds every byte
// it reads, so that a file cut short within a signature is not taken.

bool isXz(const Subject& s) {
  // Stream flags: a 00 byte, then the check type in the low four bits.
  return s.has(0, 8) &&
         s.bytesAre(0,
                    "\xFD"
                    "7zXZ\x00"sv) &&
         s.u8(6) == 0 && (s.u8(7) & 0xF0) == 0;
}

bool isLzmaAlone(const Subject& s) {
  // The .lzma header: the properties byte 5D (lc 3, lp 0, pb 2, what every
  // level writes); a dictionary of 2^n or 2^n + 2^(n-1) bytes from 4 KiB to
  // 1.5 GiB, as decoders demand; an uncompressed size that is unknown (all FF)
  // or below 2^38. The range coder's first byte, at 13, is always 00.
  if (!s.has(0, 14) || s.u8(0) != 0x5D || s.u8(13) != 0x00) return false;
  const std::uint32_t dictionary = s.le32(1);
  const std::uint32_t lowestBit = dictionary & (~dictionary + 1);
  const std::uint32_t rest = dictionary - lowestBit;
  if (dictionary < 4096 || dictionary > (3u << 29) || (rest != 0 && rest != 2 * lowestBit)) return false;
  const bool sizeUnknown = s.bytesAre(5, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv);
  return sizeUnknown || (s.u8(9) < 0x40 && s.u8(10) == 0 && s.u8(11) == 0 && s.u8(12) == 0);
}

bool isBzip2(const Subject& s) {
  // The block size digit, then the magic of the first block (the digits of
  // pi) or of the end of an empty stream (those of the square root of pi).
  return s.has(0, 10) && s.bytesAre(0, "BZh"sv) && s.u8(3) >= '1' && s.u8(3) <= '9' &&
         (s.bytesAre(4, "\x31\x41\x59\x26\x53\x59"sv) || s.bytesAre(4, "\x17\x72\x45\x38\x50\x90"sv));
}

bool isZstdFrame(const Subject& s) {
  // Bit 3 of the frame header descriptor is reserved and clear.
  return s.has(0, 5) && s.bytesAre(0, "\x28\xB5\x2F\xFD"sv) && (s.u8(4) & 0x08) == 0;
}

bool isLz4Frame(const Subject& s) {
  // FLG: version 01 in the top two bits, reserved bit 1 clear. BD: only the
  // block maximum size (4 to 7) in bits 6 to 4.
  const std::uint8_t flags = s.u8(4);
  const std::uint8_t blockDescriptor = s.u8(5);
  return s.has(0, 6) && s.bytesAre(0, "\x04\x22\x4D\x18"sv) && (flags >> 6) == 1 && (flags & 0x02) == 0 &&
         (blockDescriptor & 0x8F) == 0 && (blockDescriptor >> 4) >= 4;
}

bool isSkippableFrameMagic(const Subject& s) {
  return s.has(0, 4) && (s.u8(0) & 0xF0) == 0x50 && s.bytesAre(1, "\x2A\x4D\x18"sv);
}

bool isSkippableFrame(const Subject& s) {
  // Metadata before zstd or lz4 frames (a seek table, say). The frame that
  // follows it, when it begins inside the window, must be one of those; when
  // the whole file lies in the window, it must be there.
  if (!s.has(0, 8) || !isSkippableFrameMagic(s)) return false;
  const std::uint64_t next = 8 + std::uint64_t{s.le32(4)};
  if (next + 4 > s.head.length) return s.head.length == HeadWindowCapacity;
  const Subject following = s.from(static_cast<std::size_t>(next));
  return following.bytesAre(0, "\x28\xB5\x2F\xFD"sv) || following.bytesAre(0, "\x04\x22\x4D\x18"sv) ||
         isSkippableFrameMagic(following);
}

bool isLz4Legacy(const Subject& s) {
  // The first block's compressed size: above 0 and at most what an 8 MiB
  // block can grow to.
  constexpr std::uint32_t LargestBlock = (8u << 20) + (8u << 20) / 255 + 16;
  const std::uint32_t block = s.le32(4);
  return s.has(0, 8) && s.bytesAre(0, "\x02\x21\x4C\x18"sv) && block > 0 && block <= LargestBlock;
}

bool isLzip(const Subject& s) {
  // Version 1, then the coded dictionary size, whose low five bits are its
  // base-two logarithm, 12 to 29.
  const unsigned log2 = s.u8(5) & 0x1F;
  return s.has(0, 6) && s.bytesAre(0, "LZIP\x01"sv) && log2 >= 12 && log2 <= 29;
}

bool isCompressOtherWidth(const Subject& s) {
  // The flag byte: block mode in bit 7, bits 6 and 5 unused and clear, the
  // largest code width (9 to 16) in the low five bits.
  const std::uint8_t flags = s.u8(2);
  const unsigned width = flags & 0x1F;
  return s.has(0, 3) && s.bytesAre(0, "\x1F\x9D"sv) && (flags & 0x60) == 0 && width >= 9 && width <= 16;
}

bool isCompressedCabinet(const Subject& s) {
  // The header: a reserved 00 word, version 1.3, at least one folder. The
  // first folder follows the header's optional reserved area and the names
  // of the previous and the next cabinet; its compression type (low four
  // bits) must be MSZIP, Quantum or LZX, since a cabinet of stored folders
  // compresses like the files in it.
  constexpr std::uint16_t PreviousCabinet = 0x0001;
  constexpr std::uint16_t NextCabinet = 0x0002;
  constexpr std::uint16_t ReservePresent = 0x0004;
  if (!s.has(0, 36) || !s.bytesAre(0, "MSCF\x00\x00\x00\x00"sv) || s.le16(24) != 0x0103 || s.le16(26) == 0) {
    return false;
  }
  const std::uint16_t flags = s.le16(30);
  std::size_t folder = 36;
  if ((flags & ReservePresent) != 0) {
    if (!s.has(36, 4)) return false;
    folder = 40 + std::size_t{s.le16(36)};
  }
  const int names = ((flags & PreviousCabinet) != 0 ? 2 : 0) + ((flags & NextCabinet) != 0 ? 2 : 0);
  for (int n = 0; n < names; ++n) {
    const std::size_t end = s.head.view().find('\0', folder);
    if (end == std::string_view::npos) return false;
    folder = end + 1;
  }
  if (!s.has(folder, 8)) return false;
  const unsigned type = s.le16(folder + 6) & 0x000F;
  return type >= 1 && type <= 3;
}

bool isWebp(const Subject& s) {
  // A RIFF file of form WEBP whose first chunk is lossy, lossless or extended.
  const std::uint8_t last = s.u8(15);
  return s.has(0, 16) && s.bytesAre(0, "RIFF"sv) && s.bytesAre(8, "WEBPVP8"sv) &&
         (last == ' ' || last == 'L' || last == 'X');
}

bool isJpeg(const Subject& s) {
  // Start of image, then the first marker: an application segment (Exif,
  // JFIF and the others), a comment, quantization or Huffman tables, a
  // restart interval or a baseline, extended or progressive frame; its
  // segment length counts its own two bytes.
  const std::uint8_t marker = s.u8(3);
  const bool firstMarker = (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE || marker == 0xDB ||
                           marker == 0xC4 || marker == 0xDD || (marker >= 0xC0 && marker <= 0xC2);
  return s.has(0, 6) && s.bytesAre(0, "\xFF\xD8\xFF"sv) && firstMarker && s.be16(4) >= 2;
}

bool isJpeg2000Codestream(const Subject& s) {
  // Start of codestream, then the image and tile size segment, 38 bytes
  // long plus 3 for each component.
  const std::uint16_t length = s.be16(4);
  return s.has(0, 6) && s.bytesAre(0, "\xFF\x4F\xFF\x51"sv) && length >= 41 && (length - 38) % 3 == 0;
}

bool isIsoBaseMedia(const Subject& s) {
  // A file-type box first. Its size covers the box header, the major brand,
  // the minor version and whole four-byte compatible brands, and is no larger
  // than such a box gets; the major brand is four printable characters.
  constexpr std::uint32_t LargestFileTypeBox = 4096;
  const std::uint32_t size = s.be32(0);
  if (!s.has(0, 12) || !s.bytesAre(4, "ftyp"sv) || size < 16 || size > LargestFileTypeBox || size % 4 != 0) {
    return false;
  }
  for (std::size_t i = 8; i < 12; ++i) {
    if (s.u8(i) < 0x20 || s.u8(i) > 0x7E) return false;
  }
  return true;
}

// An EBML variable-length number at `offset` and its length in bytes (the
// count of leading zero bits of the first byte, plus one). Element IDs keep
// their length marker, sizes drop it.
std::optional<std::pair<std::uint64_t, std::size_t>> ebmlNumber(const Subject& s, std::size_t offset,
                                                                bool keepMarker) {
  const std::uint8_t first = s.u8(offset);
  if (!s.has(offset, 1) || first == 0) return std::nullopt;
  std::size_t length = 1;
  while ((first & (0x80 >> (length - 1))) == 0) ++length;
  if (!s.has(offset, length)) return std::nullopt;
  std::uint64_t value = keepMarker ? first : first & (0xFFu >> length);
  for (std::size_t i = 1; i < length; ++i) value = value << 8 | s.u8(offset + i);
  return std::pair{value, length};
}

// An EBML header first, in which the DocType element is `docType`.
bool ebmlDocTypeIs(const Subject& s, std::string_view docType) {
  constexpr std::uint64_t DocTypeId = 0x4282;
  if (!s.bytesAre(0, "\x1A\x45\xDF\xA3"sv)) return false;
  const auto headerSize = ebmlNumber(s, 4, false);
  if (!headerSize) return false;
  std::uint64_t offset = 4 + headerSize->second;
  const std::uint64_t end = offset + headerSize->first;
  // Each element takes at least two bytes, and the window ends the walk.
  while (offset < end && offset < s.head.length) {
    const auto id = ebmlNumber(s, static_cast<std::size_t>(offset), true);
    if (!id) return false;
    const auto size = ebmlNumber(s, static_cast<std::size_t>(offset + id->second), false);
    if (!size) return false;
    const std::uint64_t data = offset + id->second + size->second;
    if (id->first == DocTypeId) {
      return size->first == docType.size() && s.bytesAre(static_cast<std::size_t>(data), docType);
    }
    offset = data + size->first;
  }
  return false;
}

bool isOgg(const Subject& s) {
  // Version 0; the first page begins a stream (flag 02) and continues no
  // packet (flag 01 clear); a stream of one page also ends there (04).
  const std::uint8_t type = s.u8(5);
  return s.has(0, 6) && s.bytesAre(0, "OggS\x00"sv) && (type & 0x02) != 0 && (type & ~0x06) == 0;
}

bool isFlac(const Subject& s) {
  // The first metadata block is STREAMINFO (type 0, the last-block bit
  // either way), 34 bytes long.
  return s.has(0, 8) && s.bytesAre(0, "fLaC"sv) && (s.u8(4) & 0x7F) == 0 && s.bytesAre(5, "\x00\x00\x22"sv);
}

bool isId3Tagged(const Subject& s) {
  // ID3v2: major version 2 to 4, a revision other than FF, none of the
  // undefined flag bits, and a size of four 7-bit bytes.
  if (!s.has(0, 10) || !s.bytesAre(0, "ID3"sv) || s.u8(3) < 2 || s.u8(3) > 4 || s.u8(4) == 0xFF ||
      (s.u8(5) & 0x0F) != 0) {
    return false;
  }
  for (std::size_t i = 6; i < 10; ++i) {
    if ((s.u8(i) & 0x80) != 0) return false;
  }
  return true;
}

bool isMpegAudio(const Subject& s) {
  // Only a window that begins with a frame sync reads more of the file.
  return s.u8(0) == 0xFF && (s.u8(1) & 0xE0) == 0xE0 && probeMpegAudioFrames(*s.source);
}

bool isCompressedStream(const Subject& s) {
  return s.bytesAre(0, "\x1F\x8B\x08"sv) || isXz(s) || isZstdFrame(s) || isBzip2(s) || isLzmaAlone(s) ||
         isLzip(s) || isLz4Frame(s);
}

inline constexpr std::size_t ArMemberHeaderSize = 60;

// The data size of the ar member whose 60-byte header begins at `offset`:
// decimal digits at 48, padded with spaces, and "`" and a newline at 58.
std::optional<std::size_t> arMemberSize(const Subject& s, std::size_t offset) {
  if (!s.has(offset, ArMemberHeaderSize) || !s.bytesAre(offset + 58, "`\n"sv)) return std::nullopt;
  std::size_t size = 0;
  std::size_t i = 0;
  for (; i < 10 && s.u8(offset + 48 + i) >= '0' && s.u8(offset + 48 + i) <= '9'; ++i) {
    size = size * 10 + (s.u8(offset + 48 + i) - '0');
  }
  if (i == 0) return std::nullopt;
  for (; i < 10; ++i) {
    if (s.u8(offset + 48 + i) != ' ') return std::nullopt;
  }
  return size;
}

// Where the member after the one at `offset` begins: data is padded to an
// even length.
std::size_t nextArMember(std::size_t offset, std::size_t size) {
  return offset + ArMemberHeaderSize + size + (size & 1);
}

bool isDebianPackage(const Subject& s) {
  // The member "debian-binary" first, holding the version "2.x"; then the
  // control member, "control.tar." and its compressor's extension, whose data
  // is a compressed stream. A package built without compression does not
  // count: its tar members compress well.
  if (!s.bytesAre(0, "!<arch>\ndebian-binary"sv)) return false;
  const auto versionSize = arMemberSize(s, 8);
  if (!versionSize || !s.bytesAre(8 + ArMemberHeaderSize, "2."sv)) return false;
  const std::size_t control = nextArMember(8, *versionSize);
  return arMemberSize(s, control) && s.bytesAre(control, "control.tar."sv) &&
         isCompressedStream(s.from(control + ArMemberHeaderSize));
}

bool isArWithCompressedMember(const Subject& s) {
  // The symbol table ("/", "/SYM64/") and the table of long names ("//")
  // are passed over; the first other member decides.
  if (!s.bytesAre(0, "!<arch>\n"sv)) return false;
  std::size_t offset = 8;
  while (const auto size = arMemberSize(s, offset)) {
    const bool table = s.u8(offset) == '/' &&
                       (s.u8(offset + 1) == ' ' || s.u8(offset + 1) == '/' || s.bytesAre(offset, "/SYM64/"sv));
    if (!table) return isCompressedStream(s.from(offset + ArMemberHeaderSize));
    offset = nextArMember(offset, *size);
  }
  return false;
}

bool isRpm(const Subject& s) {
  // The lead: format 3 or 4, package type 0 (binary) or 1 (source), and
  // signature type 5 at 78, a header structure, which follows the lead at 96
  // with its magic and version 1.
  return s.has(0, 100) && s.bytesAre(0, "\xED\xAB\xEE\xDB"sv) && (s.u8(4) == 3 || s.u8(4) == 4) &&
         s.be16(6) <= 1 && s.be16(78) == 5 && s.bytesAre(96, "\x8E\xAD\xE8\x01"sv);
}

bool isSquashfs(const Subject& s) {
  // A version 4.0 superblock: compressor 1 to 6 (gzip, lzma, lzo, xz, lz4,
  // zstd); a block size of two to the block log, 12 to 20; data blocks
  // compressed (the flag for uncompressed data, 0002, clear).
  constexpr std::uint16_t UncompressedData = 0x0002;
  const std::uint16_t compressor = s.le16(20);
  const std::uint16_t blockLog = s.le16(22);
  return s.has(0, 32) && s.bytesAre(0, "hsqs"sv) && s.le16(28) == 4 && s.le16(30) == 0 && compressor >= 1 &&
         compressor <= 6 && blockLog >= 12 && blockLog <= 20 && s.le32(12) == (1u << blockLog) &&
         (s.le16(24) & UncompressedData) == 0;
}

// The formats that came after the 76 rules, each recognised by its own
// signature at its own offset, never by the name. identifyFile asks this table
// only where those rules end in 0, so some rows decide only in a corner:
// RAR meets row B5 first and JPEG with JFIF row B48; Matroska and WebM begin
// with 1A and a method byte of 45, which the ARC-header scan counts as a
// record (ArcMethod0ATo47). Their rows here hold when the CRUSH group applied
// and found no row, and for Matroska and WebM also when the scan says no for
// a file that would not open for writing (a read-only file). GIF, 87a and
// 89a, has no row here: row B47 takes both, and
// a GIF in the CRUSH group keeps its answer 0. Zip-based documents
// (OpenDocument, Office Open XML, EPUB, JAR) begin with a local file header
// and meet row B1.
// The first row that holds decides; within a family the more particular row
// comes first (a Debian package before any ar archive).
constexpr Row LaterFormats[] = {
    /* xz */ {kind::Xz, isXz},
    /* lzma (the .lzma format of LZMA Utils) */ {kind::Lzma, isLzmaAlone},
    /* bzip2 */ {kind::Bzip2, isBzip2},
    /* zstd frame */ {kind::Zstd, isZstdFrame},
    /* zstd or lz4 skippable frame */ {kind::SkippableFrame, isSkippableFrame},
    /* lz4 frame */ {kind::Lz4, isLz4Frame},
    /* lz4 legacy frame */ {kind::Lz4Legacy, isLz4Legacy},
    /* lzip */ {kind::Lzip, isLzip},
    /* lzop */ {kind::Lzop, [](const Subject& s) { return s.bytesAre(0, "\x89LZO\x00\r\n\x1A\n"sv); }},
    /* compress, other than row B2's 16-bit block mode */ {kind::Compress, isCompressOtherWidth},
    /* 7z */ {kind::SevenZip, [](const Subject& s) { return s.bytesAre(0, "7z\xBC\xAF\x27\x1C\x00"sv); }},
    /* RAR 4 */ {kind::Rar4, [](const Subject& s) { return s.bytesAre(0, "Rar!\x1A\x07\x00"sv); }},
    /* RAR 5 */ {kind::Rar5, [](const Subject& s) { return s.bytesAre(0, "Rar!\x1A\x07\x01\x00"sv); }},
    /* cabinet, compressed folders */ {kind::Cabinet, isCompressedCabinet},
    /* PNG */
    {kind::Png, [](const Subject& s) { return s.bytesAre(0, "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv); }},
    /* WebP */ {kind::Webp, isWebp},
    /* JPEG (Exif, JFIF and others) */ {kind::Jpeg, isJpeg},
    /* JPEG 2000 (JP2 file) */
    {kind::Jpeg2000, [](const Subject& s) { return s.bytesAre(0, "\x00\x00\x00\x0CjP  \r\n\x87\n"sv); }},
    /* JPEG 2000 codestream */ {kind::Jpeg2000Codestream, isJpeg2000Codestream},
    /* ISO base media (MP4, MOV, M4A, HEIC, AVIF) */ {kind::IsoBaseMedia, isIsoBaseMedia},
    /* Matroska */ {kind::Matroska, [](const Subject& s) { return ebmlDocTypeIs(s, "matroska"sv); }},
    /* WebM */ {kind::Webm, [](const Subject& s) { return ebmlDocTypeIs(s, "webm"sv); }},
    /* Ogg */ {kind::Ogg, isOgg},
    /* FLAC */ {kind::Flac, isFlac},
    /* MP3 and other audio with an ID3v2 tag */ {kind::Id3Tagged, isId3Tagged},
    /* MPEG audio frames (MP3, MP2) */ {kind::MpegAudio, isMpegAudio},
    /* Debian package */ {kind::DebianPackage, isDebianPackage},
    /* ar archive, first member compressed */ {kind::ArWithCompressedMember, isArWithCompressedMember},
    /* RPM */ {kind::Rpm, isRpm},
    /* squashfs, compressed data */ {kind::Squashfs, isSquashfs},
};

}  // namespace

ArchiveKind identifyFile(const std::string& name, const platform::File& file) {
  if (!file.isOpen()) return NotPlainFile;
  const Source source(file);
  const std::string cutName = cutPath(name);
  Subject s{cutName, &source, {}};
  if (!readHead(source, s.head)) return NoKnownFormat;
  // The later formats are asked only where the 76 rules end in 0, so that no
  // file changes its old kind: when the CRUSH group applies and none of its
  // rows holds (the group never hands over to the main list), and when no row
  // of the main list holds and the ARC-header scan finds no record. A file
  // shorter than 20 bytes has no window and stays 0.
  if (crushGroupApplies(s)) {
    if (const ArchiveKind found = firstHolding(CrushTable, s); found != NoKnownFormat) return found;
    return firstHolding(LaterFormats, s);
  }
  if (const ArchiveKind found = firstHolding(MainList, s); found != NoKnownFormat) return found;
  if (const ArchiveKind found = scanArcHeaders(source); found != NoKnownFormat) return found;
  return firstHolding(LaterFormats, s);
}

ArchiveKind identifyFile(const std::string& path) {
  platform::File file;
  if (platform::File::tryOpen(path, platform::Access::ReadOnly, file) != 0) {
    return platform::statusOf(path).regular ? NoKnownFormat : NotPlainFile;
  }
  return identifyFile(path, file);
}

}  // namespace identify
