// The rules for the formats that came after the 76: each format's own
// signature at its own offset gives its kind (77 on), a signature one byte
// off or cut one byte short gives nothing, and no file that the 76 rules
// classify changes its kind. The fixtures are laid out as the formats'
// tools write them; tools_test.cpp runs the tools themselves.
#include "identify/identify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/data.h"
#include "test_support/files.h"

namespace identify {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using test_support::bytesOf;
using test_support::exeHeader;
using test_support::ScratchDirectory;
using test_support::writeFile;

ArchiveKind identifyBytes(const std::string& bytes, bool readOnly = false,
                          const std::string& name = "sample.dat") {
  ScratchDirectory dir;
  const std::string path = dir.file(name);
  writeFile(path, bytes);
  if (readOnly) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
  }
  return identifyFile(path);
}

// An ar member header: name, modification time, owner, group, mode, decimal
// size, each space-padded, then "`" and a newline; 60 bytes.
std::string arHeader(std::string_view name, std::size_t size) {
  const auto field = [](std::string_view text, std::size_t width) {
    return std::string(text) + std::string(width - text.size(), ' ');
  };
  return field(name, 16) + field("0", 12) + field("0", 6) + field("0", 6) + field("100644", 8) +
         field(std::to_string(size), 10) + "`\n";
}

const std::string XzStart =
    "\xFD"
    "7zXZ\x00\x00\x04\xE6\xD6\xB4\x46"s;  // magic, flags (CRC64), their CRC32

// Bytes 0 to 31 of a Debian package: "!<arch>\n", the member "debian-binary"
// with "2.0\n", then the member "control.tar.xz" whose data is an xz stream.
std::string debianPackage(const std::string& controlData) {
  return "!<arch>\n" + arHeader("debian-binary", 4) + "2.0\n" + arHeader("control.tar.xz", 300) + controlData;
}

// The EBML header that opens a Matroska or WebM file: EBMLVersion 1,
// EBMLReadVersion 1, EBMLMaxIDLength 4, EBMLMaxSizeLength 8, DocType,
// DocTypeVersion 4, DocTypeReadVersion 2; then the start of a Segment.
std::string ebmlHeader(std::string_view docType) {
  std::string body =
      "\x42\x86\x81\x01"
      "\x42\xF7\x81\x01"
      "\x42\xF2\x81\x04"
      "\x42\xF3\x81\x08"s;
  body += "\x42\x82"s + static_cast<char>(0x80 | docType.size()) + std::string(docType);
  body +=
      "\x42\x87\x81\x04"
      "\x42\x85\x81\x02"s;
  return "\x1A\x45\xDF\xA3"s + static_cast<char>(0x80 | body.size()) + body + "\x18\x53\x80\x67\x01"s;
}

// The first 44 bytes of a cabinet with one folder of compression `type`
// (two bytes, little-endian) and no reserved area or neighbouring cabinets.
std::string cabinet(std::string_view type) {
  return "MSCF\0\0\0\0"
         "\x00\x10\0\0"
         "\0\0\0\0"
         "\x2C\0\0\0"
         "\0\0\0\0"  // size, files at 44
         "\x03\x01"
         "\x01\x00"
         "\x01\x00"
         "\x00\x00"
         "\x00\x00"
         "\x00\x00"  // 1.3, 1 folder, 1 file
         "\x50\x00\x00\x00"
         "\x01\x00"s +
         std::string(type);  // folder: data at 80, 1 block
}

// A squashfs 4.0 superblock up to the root inode: 1 inode, block size
// 2^17, compressor `compressor`, flags `flags`, version 4.0.
std::string squashfs(char compressor, char flags) {
  return "hsqs"
         "\x01\0\0\0"
         "\x48\x9F\x2C\x6B"
         "\x00\x00\x02\x00"
         "\x01\0\0\0"s +
         compressor + "\0"s + "\x11\x00"s + flags +
         "\x00"
         "\x01\x00"
         "\x04\x00"
         "\x00\x00"s;
}

// The RPM lead (96 bytes) of binary package "sample-1.0-1": format 3.0,
// type 0, architecture 1, the name in 66 bytes, operating system 1,
// signature type 5 and 16 reserved bytes; then the magic and version of the
// signature header.
std::string rpmLead() {
  std::string lead = "\xED\xAB\xEE\xDB\x03\x00\x00\x00\x00\x01"s;
  lead += "sample-1.0-1" + std::string(66 - 12, '\0');
  lead += "\x00\x01\x00\x05"s + std::string(16, '\0');
  return lead + "\x8E\xAD\xE8\x01";
}

// Little-endian UTF-16 text with its byte-order mark, `line` `times` over.
std::string utf16Text(std::string_view line, int times) {
  std::string out = "\xFF\xFE";
  for (int i = 0; i < times; ++i) {
    for (const char c : line) out += std::string{c, '\0'};
  }
  return out;
}

// An MPEG 1 Layer III frame header: 128 kbit/s, 44.1 kHz, no padding, so
// the frame is 417 bytes long.
constexpr std::string_view Mp3Frame = "\xFF\xFB\x90\x64"sv;

struct Span {
  std::size_t offset;
  std::size_t length;
};

struct LaterCase {
  const char* label;  // the row it shows, and the test's name
  std::string bytes;  // the whole file
  ArchiveKind expected;
  std::size_t signatureEnd;  // the rule reads bytes 0 to signatureEnd - 1
  std::vector<Span> strict;  // bytes of which each, one higher, loses the kind
  bool readOnly = false;
};

void PrintTo(const LaterCase& c, std::ostream* out) { *out << c.label; }

// One case for each later row, in the order of the rows. Filler '_' follows
// the signature. RAR meets row B5 first, so its cases carry ".CRU" at 25:
// the CRUSH group applies, none of its rows holds, and only then the later
// rows decide. Matroska and WebM begin like an ARC
// record, so their cases are read-only: the ARC scan cannot open them.
const LaterCase LaterCases[] = {
    {"Xz_77", bytesOf(300, {{0, XzStart}}), kind::Xz, 8, {{0, 7}}},
    {"Lzma_78",
     bytesOf(300, {{0, "\x5D\x00\x00\x80\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00\x36"sv}}),
     kind::Lzma,
     14,
     {{0, 4}, {5, 9}}},  // byte 4 one higher is a 24 MiB dictionary, also valid
    {"Bzip2_79", bytesOf(300, {{0, "BZh91AY&SY"}}), kind::Bzip2, 10, {{0, 10}}},
    {"ZstdFrame_80", bytesOf(300, {{0, "\x28\xB5\x2F\xFD\x64\x3D"}}), kind::Zstd, 5, {{0, 4}}},
    // Skippable frame 5F of 20 bytes, then a zstd frame at 28.
    {"SkippableFrame_81",
     bytesOf(40, {{0, "\x5F\x2A\x4D\x18\x14\x00\x00\x00"sv}, {28, "\x28\xB5\x2F\xFD"}}),
     kind::SkippableFrame,
     32,
     {{0, 8}, {28, 4}}},
    {"Lz4Frame_82", bytesOf(300, {{0, "\x04\x22\x4D\x18\x64\x40\xA7"}}), kind::Lz4, 6, {{0, 4}, {5, 1}}},
    {"Lz4Legacy_83",
     bytesOf(300, {{0, "\x02\x21\x4C\x18\x40\x27\x00\x00"sv}}),
     kind::Lz4Legacy,
     8,
     {{0, 4}, {7, 1}}},
    {"Lzip_84", bytesOf(300, {{0, "LZIP\x01\x1D"}}), kind::Lzip, 6, {{0, 6}}},  // 1D: 512 MiB, the largest
    {"Lzop_85", bytesOf(300, {{0, "\x89LZO\x00\r\n\x1A\n\x10\x40"sv}}), kind::Lzop, 9, {{0, 9}}},
    {"Compress16BitNoBlockMode_86", bytesOf(300, {{0, "\x1F\x9D\x10"}}), kind::Compress, 3, {{0, 3}}},
    {"SevenZip_87", bytesOf(300, {{0, "7z\xBC\xAF\x27\x1C\x00\x04"sv}}), kind::SevenZip, 7, {{0, 7}}},
    {"Rar4_88",
     bytesOf(300, {{0, "Rar!\x1A\x07\x00\xCF\x90\x73\x00\x00\x0D"sv}, {25, ".CRU"}}),
     kind::Rar4,
     7,
     {{0, 7}}},
    {"Rar5_89",
     bytesOf(300, {{0, "Rar!\x1A\x07\x01\x00\x33\x92\xB5\xE5"sv}, {25, ".CRU"}}),
     kind::Rar5,
     8,
     {{0, 8}}},
    // LZX with a 2 MiB window: type 0x1503.
    {"Cabinet_90", bytesOf(300, {{0, cabinet("\x03\x15")}}), kind::Cabinet, 44, {{0, 8}, {24, 2}, {42, 1}}},
    {"Png_91", bytesOf(300, {{0, "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv}}), kind::Png, 16, {{0, 16}}},
    {"Webp_92", bytesOf(300, {{0, "RIFF\x24\x01\x00\x00WEBPVP8 "sv}}), kind::Webp, 16, {{0, 4}, {8, 8}}},
    {"JpegExif_93",
     bytesOf(300, {{0,
                    "\xFF\xD8\xFF\xE1\x00\x16"
                    "Exif\x00\x00MM"sv}}),
     kind::Jpeg,
     6,
     {{0, 3}}},
    {"Jpeg2000_94",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x0CjP  \r\n\x87\n\x00\x00\x00\x14"
                    "ftypjp2 "sv}}),
     kind::Jpeg2000,
     12,
     {{0, 12}}},
    {"Jpeg2000Codestream_95",
     bytesOf(300, {{0, "\xFF\x4F\xFF\x51\x00\x2F\x00\x00"sv}}),
     kind::Jpeg2000Codestream,
     6,
     {{0, 6}}},
    // Byte 2 one higher is a box of 280 bytes, also plausible.
    {"IsoBaseMediaMp4_96",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x18"
                    "ftypmp42\x00\x00\x00\x00"
                    "mp42isom"sv}}),
     kind::IsoBaseMedia,
     12,
     {{0, 2}, {3, 5}}},
    {"Matroska_97", bytesOf(300, {{0, ebmlHeader("matroska")}}), kind::Matroska, 32, {{0, 4}, {21, 11}}, true},
    {"Webm_98", bytesOf(300, {{0, ebmlHeader("webm")}}), kind::Webm, 28, {{0, 4}, {21, 7}}, true},
    {"Ogg_99", bytesOf(300, {{0, "OggS\x00\x02\x00\x00"sv}}), kind::Ogg, 6, {{0, 6}}},
    {"Flac_100", bytesOf(300, {{0, "fLaC\x00\x00\x00\x22\x10\x00"sv}}), kind::Flac, 8, {{0, 8}}},
    {"Id3v2_101", bytesOf(300, {{0, "ID3\x04\x00\x00\x7F\x7F\x7F\x7F"sv}}), kind::Id3Tagged, 10, {{0, 4}, {5, 5}}},
    // Two frames: the header at 0 and the next at 417. FB one higher is a
    // Layer II header, not of the same stream.
    {"MpegAudioFrames_102",
     bytesOf(834, {{0, Mp3Frame}, {417, Mp3Frame}}),
     kind::MpegAudio,
     421,
     {{0, 2}, {417, 2}}},
    {"DebianPackage_103",
     bytesOf(300, {{0, debianPackage(XzStart)}}),
     kind::DebianPackage,
     140,
     {{0, 21}, {56, 1}, {66, 4}, {72, 12}, {130, 9}}},
    {"ArWithCompressedMember_104",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("data.xz/", 1180) + XzStart}}),
     kind::ArWithCompressedMember,
     76,
     {{0, 8}, {66, 9}}},
    {"Rpm_105", rpmLead() + bytesOf(200, {}), kind::Rpm, 100, {{0, 4}, {79, 1}, {96, 4}}},
    {"Squashfs_106",
     bytesOf(300, {{0, squashfs('\x06', '\xC0')}}),
     kind::Squashfs,
     32,
     {{0, 4}, {14, 1}, {20, 1}, {22, 1}, {28, 1}, {30, 1}}},
};

class LaterFormat : public ::testing::TestWithParam<LaterCase> {};

TEST_P(LaterFormat, IsRecognisedByItsOwnSignature) {
  const LaterCase& c = GetParam();
  EXPECT_EQ(int{identifyBytes(c.bytes, c.readOnly)}, int{c.expected});
}

TEST_P(LaterFormat, OneByteOffIsNotRecognised) {
  const LaterCase& c = GetParam();
  for (const Span& span : c.strict) {
    for (std::size_t offset = span.offset; offset < span.offset + span.length; ++offset) {
      std::string damaged = c.bytes;
      damaged[offset] = static_cast<char>(damaged[offset] + 1);
      EXPECT_EQ(int{identifyBytes(damaged, c.readOnly)}, int{NoKnownFormat}) << "byte " << offset << " one higher";
    }
  }
}

TEST_P(LaterFormat, OneByteTooShortIsNotRecognised) {
  const LaterCase& c = GetParam();
  // A file shorter than 20 bytes has no window at all, so the file that
  // just holds the signature can only be tried from 20 bytes on.
  if (c.signatureEnd >= 20) {
    EXPECT_EQ(int{identifyBytes(c.bytes.substr(0, c.signatureEnd), c.readOnly)}, int{c.expected})
        << "the whole signature, nothing after it";
  }
  EXPECT_EQ(int{identifyBytes(c.bytes.substr(0, c.signatureEnd - 1), c.readOnly)}, int{NoKnownFormat});
}

std::string caseName(const ::testing::TestParamInfo<LaterCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Rows, LaterFormat, ::testing::ValuesIn(LaterCases), caseName);

struct FileCase {
  const char* label;
  std::string bytes;
  ArchiveKind expected;
  bool readOnly = false;
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.label; }

class LaterRules : public ::testing::TestWithParam<FileCase> {};

TEST_P(LaterRules, GiveTheExpectedKind) {
  const FileCase& c = GetParam();
  EXPECT_EQ(int{identifyBytes(c.bytes, c.readOnly)}, int{c.expected});
}

std::string fileCaseName(const ::testing::TestParamInfo<FileCase>& info) { return info.param.label; }

// The 76 rules come first: where one of them holds, its kind stays. The
// later rows decide only where those rules answer 0.
const FileCase OldRulesFirst[] = {
    {"Rar4IsStillRar_15", bytesOf(300, {{0, "Rar!\x1A\x07\x00\xCF\x90\x73"sv}}), kind::Rar},
    {"Rar5IsStillRar_15", bytesOf(300, {{0, "Rar!\x1A\x07\x01\x00\x33\x92"sv}}), kind::Rar},
    {"Gif87aIsStillGif_31", bytesOf(300, {{0, "GIF87a"}}), kind::Gif},
    {"Gif89aIsStillGif_31", bytesOf(300, {{0, "GIF89a"}}), kind::Gif},
    // GIF has no later row: within the CRUSH group it stays 0, as before.
    {"Gif89aInTheCrushGroupStaysNothing_0", bytesOf(300, {{0, "GIF89a"}, {25, ".CRU"}}), NoKnownFormat},
    {"JfifIsStillJfif_32",
     bytesOf(300, {{0,
                    "\xFF\xD8\xFF\xE0\x00\x10"
                    "JFIF\x00"sv}}),
     kind::JpegJfif},
    {"JfifInTheCrushGroupIsJpeg_93",
     bytesOf(300, {{0,
                    "\xFF\xD8\xFF\xE0\x00\x10"
                    "JFIF\x00"sv},
                   {25, ".CRU"}}),
     kind::Jpeg},
    {"MatroskaMeetsTheArcScan_16", bytesOf(300, {{0, ebmlHeader("matroska")}}), kind::ArcMethod0ATo47},
    {"WebmMeetsTheArcScan_16", bytesOf(300, {{0, ebmlHeader("webm")}}), kind::ArcMethod0ATo47},
    {"XzWithYcAt14_51", bytesOf(300, {{0, XzStart.substr(0, 12)}, {14, "YC"}}), kind::YcAt14},
    {"PngEndingInDwc_5", bytesOf(300, {{0, "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv}, {297, "DWC"}}),
     kind::DwcTail},
    // The CRUSH group applies and none of its rows holds: 0 before, now the
    // later rows decide.
    {"XzInTheCrushGroup_77", bytesOf(300, {{0, XzStart}, {25, ".CRU"}}), kind::Xz},
    {"PngInTheCrushGroup_91", bytesOf(300, {{0, "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"sv}, {81, ".cru"}}),
     kind::Png},
    // Too short for a window: 0, as before.
    {"NineteenBytesOfXz_0", bytesOf(19, {{0, XzStart}}), NoKnownFormat},
    // The window starts after an executable stub, for the later rows too.
    {"XzAfterAStub_77", bytesOf(512, {{0, exeHeader(2, 0)}}) + bytesOf(300, {{0, XzStart}}), kind::Xz},
    // The window is read for reading only, and the frame probe opens so too.
    {"ReadOnlyXz_77", bytesOf(300, {{0, XzStart}}), kind::Xz, true},
    {"ReadOnlyMpegAudio_102", bytesOf(834, {{0, Mp3Frame}, {417, Mp3Frame}}), kind::MpegAudio, true},
};

INSTANTIATE_TEST_SUITE_P(OldRulesFirst, LaterRules, ::testing::ValuesIn(OldRulesFirst), fileCaseName);

// Near misses beyond a single byte: data that only looks like a format, or a
// format that holds its data uncompressed, so that LZW still shrinks it.
const FileCase NotTaken[] = {
    {"StoredCabinet", bytesOf(300, {{0, cabinet("\x00\x00"sv)}}), NoKnownFormat},
    {"SquashfsWithUncompressedData", bytesOf(300, {{0, squashfs('\x01', '\xC2')}}), NoKnownFormat},
    {"DebianPackageWithUncompressedControl",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("debian-binary", 4) + "2.0\n" + arHeader("control.tar", 10240) +
                           "./\0\0\0\0"s}}),
     NoKnownFormat},
    {"ArOfText", bytesOf(300, {{0, "!<arch>\n" + arHeader("notes.txt/", 200) + "line one"}}), NoKnownFormat},
    {"StaticLibrary",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("/", 4) + "\0\0\0\0"s + arHeader("a.o/", 900) +
                           "\x7F"
                           "ELF\x02\x01\x01"}}),
     NoKnownFormat},
    // UTF-16 text: its byte-order mark FF FE reads as an MPEG 1 Layer I
    // header, but no second frame follows.
    {"Utf16Text", utf16Text("a line of text, and then another one\n", 8), NoKnownFormat},
    {"Latin1TextBeginningWithYDiaeresis",
     "\xFF\xFB this is only text, no audio frame follows at all. "
     "It goes on for a while so that the frame would end inside it, "
     "a hundred and thirty bytes in, and on and on."s,
     NoKnownFormat},
    {"OneFrameThenText", bytesOf(600, {{0, Mp3Frame}}), NoKnownFormat},
    {"FreeFormatFrames", bytesOf(834, {{0, "\xFF\xFB\x00\x64"sv}, {417, "\xFF\xFB\x00\x64"sv}}), NoKnownFormat},
    {"ReservedVersionFrames", bytesOf(834, {{0, "\xFF\xEB\x90\x64"sv}, {417, "\xFF\xEB\x90\x64"sv}}),
     NoKnownFormat},
    {"FtypWithImplausibleSize",
     bytesOf(300, {{0,
                    "\x7F\xFF\xFF\xF0"
                    "ftypmp42"sv}}),
     NoKnownFormat},
    {"FtypWithSizeNotOfWholeBrands",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x1A"
                    "ftypmp42"sv}}),
     NoKnownFormat},
    {"FtypWithUnprintableBrand",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x18"
                    "ftyp\x01\x02\x03\x04"sv}}),
     NoKnownFormat},
    {"TextWithFtypAt4", bytesOf(300, {{0, "see ftyp boxes"}}), NoKnownFormat},
    {"TextBeginningId3", bytesOf(300, {{0, "ID3 tags hold titles"}}), NoKnownFormat},
    {"TextBeginningOggS", bytesOf(300, {{0, "OggS streams"}}), NoKnownFormat},
    {"TextBeginningBzh9", bytesOf(300, {{0, "BZh9 is a block size"}}), NoKnownFormat},
    {"WaveIsNoWebp", bytesOf(300, {{0, "RIFF\x24\x01\x00\x00WAVEfmt "sv}}), NoKnownFormat},
    {"PngSignatureWithoutHeaderChunk", bytesOf(300, {{0, "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIDAT"sv}}),
     NoKnownFormat},
    {"LzmaWithOddDictionary", bytesOf(300, {{0, "\x5D\x00\x50\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00"sv}}),
     NoKnownFormat},
    {"LzmaWithHugeSize", bytesOf(300, {{0, "\x5D\x00\x00\x80\x00\x00\x00\x00\x00\x40\x00\x00\x00\x00"sv}}),
     NoKnownFormat},
    {"SkippableFrameThenText", bytesOf(40, {{0, "\x50\x2A\x4D\x18\x04\x00\x00\x00"sv}, {12, "text"}}),
     NoKnownFormat},
    {"SkippableFrameBeyondAShortFile", bytesOf(40, {{0, "\x50\x2A\x4D\x18\x40\x00\x00\x00"sv}}), NoKnownFormat},
};

INSTANTIATE_TEST_SUITE_P(NotTaken, LaterRules, ::testing::ValuesIn(NotTaken), fileCaseName);

// Variants of a format that the same row takes.
const FileCase Variants[] = {
    {"Bzip2Empty_79", bytesOf(300, {{0, "BZh9\x17\x72\x45\x38\x50\x90"}}), kind::Bzip2},
    {"Compress12Bit_86", bytesOf(300, {{0, "\x1F\x9D\x8C"}}), kind::Compress},
    {"SkippableFrameWithItsNextFrameBeyondTheWindow_81",
     bytesOf(600, {{0, "\x50\x2A\x4D\x18\x00\x01\x00\x00"sv}, {264, "\x28\xB5\x2F\xFD"}}), kind::SkippableFrame},
    {"CabinetWithReserveAndNeighbours_90",
     bytesOf(300, {{0,
                    "MSCF\0\0\0\0"
                    "\x00\x10\0\0"
                    "\0\0\0\0"
                    "\x2C\0\0\0"
                    "\0\0\0\0"
                    "\x03\x01"
                    "\x01\x00"
                    "\x01\x00"
                    "\x07\x00"
                    "\x00\x00"
                    "\x01\x00"  // flags 7
                    "\x04\x00\x00\x00"
                    "\0\0\0\0"  // 4 reserved bytes
                    "A.CAB\0"
                    "DISK 1\0"
                    "C.CAB\0"
                    "DISK 3\0"  // previous, next
                    "\x50\x00\x00\x00"
                    "\x01\x00"
                    "\x01\x00"sv}}),  // MSZIP
     kind::Cabinet},
    {"WebpLossless_92", bytesOf(300, {{0, "RIFF\x1C\x00\x00\x00WEBPVP8L"sv}}), kind::Webp},
    {"WebpExtended_92", bytesOf(300, {{0, "RIFF\x1C\x00\x00\x00WEBPVP8X"sv}}), kind::Webp},
    {"JpegQuantizationTableFirst_93", bytesOf(300, {{0, "\xFF\xD8\xFF\xDB\x00\x43"sv}}), kind::Jpeg},
    {"IsoBaseMediaM4a_96",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x20"
                    "ftypM4A \x00\x00\x00\x00"
                    "M4A mp42isom\0\0\0\0"sv}}),
     kind::IsoBaseMedia},
    {"IsoBaseMediaMov_96",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x14"
                    "ftypqt  \x00\x00\x02\x00"
                    "qt  "sv}}),
     kind::IsoBaseMedia},
    {"IsoBaseMediaHeic_96",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x18"
                    "ftypheic\x00\x00\x00\x00"
                    "mif1heic"sv}}),
     kind::IsoBaseMedia},
    {"IsoBaseMediaAvif_96",
     bytesOf(300, {{0,
                    "\x00\x00\x00\x1C"
                    "ftypavif\x00\x00\x00\x00"
                    "avifmif1miaf"sv}}),
     kind::IsoBaseMedia},
    {"OggOfOnePage_99", bytesOf(300, {{0, "OggS\x00\x06"sv}}), kind::Ogg},
    {"FlacWithOnlyStreaminfo_100", bytesOf(300, {{0, "fLaC\x80\x00\x00\x22"sv}}), kind::Flac},
    {"Id3v2Point3_101", bytesOf(300, {{0, "ID3\x03\x00\x00\x00\x00\x10\x2F"sv}}), kind::Id3Tagged},
    {"MpegAudioVariableBitrate_102", bytesOf(834, {{0, Mp3Frame}, {417, "\xFF\xFB\xA0\x64"sv}}), kind::MpegAudio},
    // MPEG 2 Layer III at 64 kbit/s and 22.05 kHz: frames of 208 bytes.
    {"Mpeg2Layer3_102", bytesOf(600, {{0, "\xFF\xF3\x80\xC4"sv}, {208, "\xFF\xF3\x80\xC4"sv}}), kind::MpegAudio},
    {"DebianPackageZstd_103",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("debian-binary", 4) + "2.0\n" + arHeader("control.tar.zst", 300) +
                           "\x28\xB5\x2F\xFD\x64"}}),
     kind::DebianPackage},
    {"ArCompressedMemberAfterSymbolTable_104",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("/", 4) + "\0\0\0\0"s + arHeader("a.xz/", 900) + XzStart}}),
     kind::ArWithCompressedMember},
    {"ArWithLongNameTable_104",
     bytesOf(300, {{0, "!<arch>\n" + arHeader("//", 26) + "averyveryverylongname.xz/\n" + arHeader("/0", 1180) +
                           XzStart}}),
     kind::ArWithCompressedMember},
};

INSTANTIATE_TEST_SUITE_P(Variants, LaterRules, ::testing::ValuesIn(Variants), fileCaseName);

// Zip-based documents need no rule of their own: they begin with a local
// file header, which row B1 takes (and row A2 within the CRUSH group).
const FileCase ZipBased[] = {
    {"OpenDocument_2",
     bytesOf(300, {{0, "PK\x03\x04\x0A\x00\x00\x00\x00\x00"sv},
                   {26,
                    "\x08\x00\x00\x00"
                    "mimetypeapplication/vnd.oasis.opendocument.text"sv}}),
     kind::Zip},
    {"Epub_2",
     bytesOf(300, {{0, "PK\x03\x04\x0A\x00\x00\x00\x00\x00"sv},
                   {26,
                    "\x08\x00\x00\x00"
                    "mimetypeapplication/epub+zip"sv}}),
     kind::Zip},
    {"OfficeOpenXml_2",
     bytesOf(300, {{0, "PK\x03\x04\x14\x00\x06\x00\x08\x00"sv}, {26, "\x13\x00\x00\x00[Content_Types].xml"sv}}),
     kind::Zip},
    {"Jar_2", bytesOf(300, {{0, "PK\x03\x04\x14\x00\x08\x08\x08\x00"sv}, {26, "\x09\x00\x04\x00META-INF/"sv}}),
     kind::Zip},
};

INSTANTIATE_TEST_SUITE_P(ZipBased, LaterRules, ::testing::ValuesIn(ZipBased), fileCaseName);

}  // namespace
}  // namespace identify
