/*
 * Checks the identification probes against files built byte by byte, with rows on both sides of
 * the limits that the rules set. A test writes its bytes with fixture into a ScratchDirectory,
 * opens the result with held, wraps the open File in a Source and hands that to the probe;
 * functions that work on plain values, such as firstOffset, are called directly. Tables of cases
 * carry the inputs, and checkProbes runs those of the yes-or-no probes. Each ScratchDirectory is
 * local to the test or helper that needs it, so tests share no files. The last test swaps names on
 * disk under an open File to show that only the file held counts.
 */
#include "identify/probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <limits>

#include "test_support/data.h"
#include "test_support/files.h"

namespace identify {
namespace {

using namespace std::string_view_literals;
using platform::Access;
using platform::File;
using test_support::bytesOf;
using test_support::exeHeader;
using test_support::ScratchDirectory;
using test_support::writeFile;

void makeReadOnly(const std::string& path) {
  namespace fs = std::filesystem;
  // Replacing the whole mode leaves 0444, with the write bit gone for owner, group and others.
  // Adding the read bits instead would keep the owner's write bit, and the read-only rows would
  // test a writable file.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
}

// Writes `bytes` as `name` in `dir`, read-only when asked; returns the path.
std::string fixture(const ScratchDirectory& dir, const std::string& name, const std::string& bytes,
                    bool readOnly = false) {
  const std::string path = dir.file(name);
  writeFile(path, bytes);
  // The mode changes only after the bytes are written, since a file without write permission could
  // not be opened for writing. For the same reason a name that was made read-only has to be
  // removed or renamed before it is used again in the same directory.
  if (readOnly) makeReadOnly(path);
  return path;
}

// The file at `path` held open for reading, as quox holds a source.
File held(const std::string& path) { return File::open(path, Access::ReadOnly); }

TEST(FirstOffset, CountsOnlyTheFirstOccurrenceThatFitsTheWindow) {
  struct Case {
    std::string_view pattern, window;
    std::optional<std::size_t> expected;
  };
  // The sv suffix takes the length from the literal, so "\0\0"sv is two bytes long. A view made
  // from a plain char pointer would stop at the first 00 and be empty, which is the case of the
  // empty pattern instead.
  const Case cases[] = {
      {"AIN"sv, "xxAINxxAIN"sv, 2},     // a later occurrence never counts
      {"bc"sv, "abc"sv, 1},             // may end exactly at the window's end
      {"abc"sv, "ab"sv, std::nullopt},  // longer than the window
      {"\0\0"sv, "a\0\0\0"sv, 1},       // 00 bytes are searched like any other
      {"pk"sv, "PK"sv, std::nullopt},   // case-sensitive
      {""sv, "abc"sv, std::nullopt},    // an empty pattern occurs nowhere
      {"a"sv, ""sv, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstOffset(c.pattern, c.window), c.expected) << "pattern " << c.pattern;
  }
}

TEST(NamePart, StopsAtEverySeparatorAndCutsTheName) {
  struct Case {
    std::string path, name, extension;
  };
  // The steps run in a fixed order: cut the path to 79 characters, take what follows the last
  // separator, cut that to twelve, then take up to four characters from its last dot. In the last
  // row 75 letters, "/" and "f.ZIP" make 81 characters, so two are lost and "f.Z" remains. With
  // thirteen letters before the dot, the cut to twelve removes the dot too, and no extension is
  // left.
  const Case cases[] = {
      {"D:\\DOS.X\\FILE", "FILE", ""},  // the dot of a directory is no extension
      {"A:\\PACK\\DATA.CPZ", "DATA.CPZ", ".CPZ"},
      {"file.cpzz", "file.cpzz", ".cpz"},         // extension cut to four characters
      {"abcdefghijklm.CPZ", "abcdefghijkl", ""},  // name cut to twelve first
      {"C:README.TXT", "README.TXT", ".TXT"},
      {"/home/ann/x.tar.gz", "x.tar.gz", ".gz"},  // the host's separator, last dot
      {"dir.d/file", "file", ""},
      {"notes.", "notes.", "."},
      {"a/", "", ""},
      // The path is cut to 79 characters before anything else: ".ZIP" loses "IP".
      {std::string(75, 'd') + "/f.ZIP", "f.Z", ".Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namePart(c.path), c.name) << c.path;
    EXPECT_EQ(extensionOf(c.path), c.extension) << c.path;
  }
}

TEST(FileSizeOf, SizeOfTheFileHeldElseMinusOne) {
  ScratchDirectory dir;
  // The temporary File lives until the end of the full expression, so it is still open when size()
  // is called on the Source.
  const auto sizeOf = [](const std::string& path) { return Source(held(path)).size(); };
  EXPECT_EQ(sizeOf(fixture(dir, "f", std::string(123, 'x'))), 123);
  EXPECT_EQ(sizeOf(fixture(dir, "ro", std::string(45, 'x'), true)), 45);
  EXPECT_EQ(sizeOf(fixture(dir, "empty", "")), 0);
  // Minus one keeps "no file" apart from an empty file, whose size is 0.
  EXPECT_EQ(Source(File()).size(), -1) << "no file held";
}

TEST(FileSizeOf, AFileBeyondTwoGibibytesCountsAsTheLargestSize) {
  // 4 GiB + 10 would wrap to 10 bytes in 32 bits and look like a tiny file.
  ScratchDirectory dir;
  const std::string path = fixture(dir, "huge", "PK\x03\x04");
  // The shift is done in 64 bits because a 32-bit 1 cannot be shifted by 32. Growing the file this
  // way writes no data, so the size of 4,294,967,306 bytes costs next to no disk space where
  // sparse files are supported.
  std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 10);  // sparse
  EXPECT_EQ(Source(held(path)).size(), std::numeric_limits<std::int32_t>::max());
}

// The first bytes of a file that holds `bytes`: 00 past their end.
StartBytes startOf(std::string_view bytes) {
  StartBytes start{};
  // The smaller of the two sizes bounds the copy on both sides: "MZ\x05" fills three places and
  // leaves the zeros set above in the rest, while longer input is cut at the array's end.
  std::copy_n(bytes.begin(), std::min(bytes.size(), start.size()), start.begin());
  return start;
}

TEST(ExeStub, SizeFromTheHeaderWordsAndStubOnlyAfterMZ) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t stubSize;
    bool hasStub;
  };
  // The size is (P - 1) * 512 + L, where P counts pages and L the bytes in the last one: P=3 and
  // L=100 give 1024 + 100 = 1124. P=0 takes a page away, so L=600 gives 88 and L=0 gives -512. A
  // stub is reported only for a size above 0 after "MZ"; with "ZM" the size is still computed but
  // the answer is no. In the three-byte file L reads 5 and P reads 0, hence 5 - 512.
  const Case cases[] = {
      {"P=3 L=100", exeHeader(3, 100) + std::string(50, '_'), 1124, true},
      {"P=1 L=0", exeHeader(1, 0) + std::string(50, '_'), 0, false},
      {"P=0 L=600", exeHeader(0, 600) + std::string(50, '_'), 88, true},
      {"P=0 L=0", exeHeader(0, 0) + std::string(50, '_'), -512, false},
      {"ZM swapped", "ZM" + exeHeader(3, 100).substr(2) + std::string(50, '_'), 1124, false},
      {"short file reads 00", "MZ\x05", 5 - 512, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exeStubSize(startOf(c.bytes)), c.stubSize) << c.what;
    EXPECT_EQ(hasExeStub(startOf(c.bytes)), c.hasStub) << c.what;
  }
}

TEST(Source, TheFirstBytesAreReadOnceWithZerosPastTheEnd) {
  ScratchDirectory dir;
  const std::string bytes = bytesOf(300, {{0, "first"}, {254, "!"}, {255, "not read"}});
  const File file = held(fixture(dir, "long", bytes));
  const Source source(file);
  // ASSERT rather than EXPECT, because the next line dereferences the result: a failure here
  // leaves the test before that.
  ASSERT_TRUE(source.start());
  EXPECT_TRUE(*source.start() == startOf(bytes.substr(0, StartLength)));
  const File shortFile = held(fixture(dir, "short", "MZ\x05"));
  ASSERT_TRUE(Source(shortFile).start());
  EXPECT_TRUE(*Source(shortFile).start() == startOf("MZ\x05"));
  EXPECT_FALSE(Source(File()).start()) << "no file held";
}

// The window of the file at `path`, or nothing when readHead says no.
std::optional<std::string> headOf(const std::string& path) {
  HeadWindow window;
  if (!readHead(Source(held(path)), window)) return std::nullopt;
  // The text is copied out of the window, which is local and gone once the function returns.
  return std::string(window.view());
}

TEST(ReadHead, TwentyBytesAtLeastAndAtMost255) {
  ScratchDirectory dir;
  HeadWindow window;
  // Marks the window with values that a successful read of these files would overwrite, so that
  // the two failing calls below can be seen to have left it untouched.
  window.length = 7;
  window.bytes[0] = 'S';
  EXPECT_FALSE(readHead(Source(held(fixture(dir, "19", std::string(19, 'a')))), window));
  EXPECT_FALSE(readHead(Source(File()), window));
  EXPECT_EQ(window.length, 7u) << "a failed readHead leaves the window alone";
  EXPECT_EQ(window.bytes[0], 'S');

  const std::string twenty = "abcdefghijklmnopqrst";
  EXPECT_EQ(headOf(fixture(dir, "20", twenty)), twenty);

  std::string thousand;
  // The values repeat only after 251 bytes, so a window that began a few bytes off would differ
  // from the expected one.
  for (int i = 0; i < 1000; ++i) thousand += static_cast<char>(i % 251);
  // The first 255 of 1000 bytes are expected, and the read-only mode makes no difference to
  // readHead.
  EXPECT_EQ(headOf(fixture(dir, "1000", thousand, /*readOnly=*/true)), thousand.substr(0, 255));
}

TEST(ReadHead, StartsAfterAStubAndKeepsTheLengthOfTheWholeFile) {
  ScratchDirectory dir;
  // Stub of 1124 bytes, then 14 bytes of appended data: the length is still
  // 255, from the file size, and what the file does not deliver reads 00.
  const std::string appended =
      "PK\x03\x04"
      "0123456789";
  // The file is 1124 + 14 = 1138 bytes long and the window starts at 1124, so 14 bytes are read
  // and the other 241 of the 255 stay 00. The literal above is split after \x04 because the digits
  // that follow would otherwise be taken into the hexadecimal escape.
  const std::string stubbed = bytesOf(1124, {{0, exeHeader(3, 100)}}) + appended;
  EXPECT_EQ(headOf(fixture(dir, "sfx", stubbed)), appended + std::string(255 - appended.size(), '\0'));

  // A stub that reaches past the end leaves the window all 00.
  const std::string beyond = bytesOf(300, {{0, exeHeader(100, 0)}});
  // P=100 and L=0 put the stub's end at 99 * 512 = 50688 in a file of 300 bytes. readHead still
  // answers yes, with a length of 255 taken from the file size.
  EXPECT_EQ(headOf(fixture(dir, "beyond", beyond)), std::string(255, '\0'));

  // No stub (P=1, L=0): the window starts at offset 0.
  const std::string noStub = bytesOf(30, {{0, exeHeader(1, 0)}});
  EXPECT_EQ(headOf(fixture(dir, "nostub", noStub)), noStub);
}

using Probe = std::function<bool(const Source&)>;

// One row of a probe table. The probe is a std::function so that plain functions and the capturing
// lambdas of the tail test fit the same table.
struct ProbeCase {
  const char* what;
  Probe probe;
  std::string bytes;
  bool expected;
  bool readOnly = false;
};

void checkProbes(const std::vector<ProbeCase>& cases) {
  ScratchDirectory dir;
  int n = 0;
  for (const ProbeCase& c : cases) {
    // Each row gets a numbered name of its own, because a read-only file from an earlier row could
    // not be written again. The File is a named variable so that it stays open while the probe
    // reads.
    const File file = held(fixture(dir, "case" + std::to_string(n++), c.bytes, c.readOnly));
    EXPECT_EQ(c.probe(Source(file)), c.expected) << c.what;
  }
}

// The first occurrence in the window decides: "AIN" at 10 hides the one at 32, and "$ARX" at 20
// hides the one at 37, although 5 and 37 are both accepted offsets. A text cut short by the end of
// the file does not match, as the window goes on with 00. UC2X and RSFX also need a file that
// could be opened for writing.
TEST(WindowTextProbes, TextAtItsOffsetInAWindowPaddedWithZeros) {
  checkProbes({
      {"AIN at 32 of 35 bytes", probeAin, bytesOf(35, {{32, "AIN"}}), true},
      {"AIN at 32 of a longer file", probeAin, bytesOf(100, {{32, "AIN"}}), true},
      {"AIN at 10 and again at 32", probeAin, bytesOf(35, {{10, "AIN"}, {32, "AIN"}}), false},
      {"AI at 32 of a 34-byte file", probeAin, bytesOf(34, {{32, "AI"}}), false},
      {"UC2X at 28", probeUc2x, bytesOf(40, {{28, "UC2X"}}), true},
      {"UC2X at 28, read-only", probeUc2x, bytesOf(40, {{28, "UC2X"}}), false, true},
      {"WWP at 28", probeWwp, bytesOf(31, {{28, "WWP"}}), true},
      {"WWP at 27", probeWwp, bytesOf(31, {{27, "WWP"}}), false},
      {"$ARX at 5 of 30 bytes", probeArxTag, bytesOf(30, {{5, "$ARX"}}), true},
      {"$ARX at 37 of 41 bytes", probeArxTag, bytesOf(41, {{37, "$ARX"}}), true},
      {"$ARX at 37 of 40 bytes", probeArxTag, bytesOf(40, {{37, "$AR"}}), false},
      {"$ARX at 20 and at 37", probeArxTag, bytesOf(41, {{20, "$ARX"}, {37, "$ARX"}}), false},
      {"RSFX at 28", probeRsfx, bytesOf(32, {{28, "RSFX"}}), true},
      {"RSFX at 28, read-only", probeRsfx, bytesOf(32, {{28, "RSFX"}}), false, true},
  });
}

// A file of 330 bytes gets a no where the same marks in 331 bytes get a yes. For dlz the marker
// bytes and the text offset count as a pair: F9 9C at 0 goes with 65, so it fails with the text at
// 35. The markers 9D 89 may stand at 0 or 18 when the text is at 87, but at 108 only those at 18
// will do.
TEST(LargeFileProbes, BytesAtFixedOffsetsOfFilesOfAtLeast331Bytes) {
  checkProbes({
      {"LZ at 28, 330 bytes", probeLzMark, bytesOf(330, {{28, "LZ"}}), false},
      {"LZ at 28, 331 bytes", probeLzMark, bytesOf(331, {{28, "LZ"}}), true},
      {"LZ at 28, read-only", probeLzMark, bytesOf(331, {{28, "LZ"}}), false, true},
      {"lz at 28", probeLzMark, bytesOf(331, {{28, "lz"}}), false},
      {"tz at 28", probeTzMark, bytesOf(331, {{28, "tz"}}), true},
      {"tz at 28, 330 bytes", probeTzMark, bytesOf(330, {{28, "tz"}}), false},
      {"PK at 30", probePkMark, bytesOf(331, {{30, "PK"}}), true},
      {"PK at 46", probePkMark, bytesOf(331, {{46, "PK"}}), true},
      {"PK at 31", probePkMark, bytesOf(331, {{31, "PK"}}), false},
      // No search: an earlier "PK" does not hide the one at 30.
      {"PK at 0 and 30", probePkMark, bytesOf(331, {{0, "PK"}, {30, "PK"}}), true},
      {"dlz row 1", probeDlz, bytesOf(331, {{0, "\x0B\x0E"}, {35, "dlz"}}), true},
      {"dlz row 2", probeDlz, bytesOf(331, {{0, "\xF9\x9C"}, {65, "dlz"}}), true},
      {"dlz row 3", probeDlz, bytesOf(331, {{18, "\x9D\x89"}, {87, "dlz"}}), true},
      {"dlz row 4", probeDlz, bytesOf(331, {{0, "\x9D\x89"}, {87, "dlz"}}), true},
      {"dlz row 5", probeDlz, bytesOf(331, {{18, "\x9D\x89"}, {107, "dlz"}}), true},
      {"dlz row 6", probeDlz, bytesOf(331, {{18, "\x9D\x89"}, {108, "dlz"}}), true},
      {"dlz at 35, markers of row 2", probeDlz, bytesOf(331, {{0, "\xF9\x9C"}, {35, "dlz"}}), false},
      {"dlz at 108, markers at 0", probeDlz, bytesOf(331, {{0, "\x9D\x89"}, {108, "dlz"}}), false},
      {"dlz row 1, 330 bytes", probeDlz, bytesOf(330, {{0, "\x0B\x0E"}, {35, "dlz"}}), false},
  });
}

TEST(ProbeTail, LastThreeBytesForTheThreeTailKinds) {
  const auto tail = [](ArchiveKind tailKind) {
    // Binds the kind so that probeTail fits the one-argument Probe. It is captured by value
    // because the returned lambda outlives the parameter.
    return [tailKind](const Source& source) { return probeTail(source, tailKind); };
  };
  // After two 00 bytes the last byte must lie from 30 to 7A, and the rows 2F and 7B stand just
  // outside. The literal for 00 00 30 is written in two pieces because a "0" directly after \0
  // would be read as part of the octal escape, leaving two bytes instead of three.
  checkProbes({
      {"DWC, DwcTail", tail(kind::DwcTail), bytesOf(50, {{47, "DWC"}}), true},
      {"DWC, PtTail", tail(kind::PtTail), bytesOf(50, {{47, "DWC"}}), false},
      {"DWC not at the end", tail(kind::DwcTail), bytesOf(50, {{46, "DWC"}}), false},
      {"PT space, PtTail", tail(kind::PtTail), bytesOf(50, {{47, "PT "}}), true},
      {"DWC, Lha", tail(kind::Lha), bytesOf(50, {{47, "DWC"}}), false},
      {"00 00 41, ZerosTail", tail(kind::ZerosTail), bytesOf(50, {{47, "\0\0A"sv}}), true},
      {"00 00 30, ZerosTail", tail(kind::ZerosTail),
       bytesOf(50, {{47,
                     "\0\0"
                     "0"sv}}),
       true},
      {"00 00 7A, ZerosTail", tail(kind::ZerosTail), bytesOf(50, {{47, "\0\0z"sv}}), true},
      {"00 00 2F, ZerosTail", tail(kind::ZerosTail), bytesOf(50, {{47, "\0\0/"sv}}), false},
      {"00 00 7B, ZerosTail", tail(kind::ZerosTail), bytesOf(50, {{47, "\0\0{"sv}}), false},
      {"01 00 41, ZerosTail", tail(kind::ZerosTail), bytesOf(50, {{47, "\x01\0A"sv}}), false},
      {"the whole file is DWC", tail(kind::DwcTail), "DWC", true},
      {"two bytes", tail(kind::DwcTail), "WC", false},
      {"DWC, read-only", tail(kind::DwcTail), bytesOf(50, {{47, "DWC"}}), false, true},
  });
}

// The scan steps through the file 29 bytes at a time and looks at the first two bytes of each
// whole record. After 1A, a second byte of 00, 02 or 09 leads on to the next record, while 14, 0A
// to 47 and 48 upwards settle the kind at once; 14 lies inside the middle range and has to win
// over it. If the chain ends without such a byte, one good record is enough for Arc, and none
// gives 0.
TEST(ScanArcHeaders, ClassifiesTheChainOf29ByteRecords) {
  const auto record = [](std::string_view start) { return bytesOf(29, {{0, start}}); };
  struct Case {
    const char* what;
    std::string bytes;
    ArchiveKind expected;
    bool readOnly = false;
  };
  // 300 records take 8700 bytes, far more than the 255 of a HeadWindow, so the deciding record is
  // found only by reading on through the file.
  const std::string chain300 = [&] {
    std::string s;
    for (int i = 0; i < 300; ++i) s += record("\x1A\x02");
    return s;
  }();
  // A partial record is not judged: 1A 02 followed by a lone 1A 48 stays Arc. In the stub row P=2
  // and L=0 put the first record at (2 - 1) * 512 + 0 = 512.
  const Case cases[] = {
      {"1A 02 then a record of 00", record("\x1A\x02") + record("\0"sv), kind::Arc},
      {"1A 02 and the file ends", record("\x1A\x02"), kind::Arc},
      {"1A 02 and a partial record", record("\x1A\x02") + "\x1A\x48", kind::Arc},
      {"28 bytes that begin 1A 02", record("\x1A\x02").substr(0, 28), 0},
      {"first byte not 1A", record("\x1B\x48"), 0},
      {"1A 0A", record("\x1A\x0A"), kind::ArcMethod0ATo47},
      {"1A 14", record("\x1A\x14"), kind::ArcMethod14},
      {"1A 47", record("\x1A\x47"), kind::ArcMethod0ATo47},
      {"1A 48", record("\x1A\x48"), kind::ArcMethod48Up},
      {"1A FF", record("\x1A\xFF"), kind::ArcMethod48Up},
      {"1A 00 then 1A 0B", record("\x1A\x00"sv) + record("\x1A\x0B"), kind::ArcMethod0ATo47},
      {"1A 09 then 1A 14", record("\x1A\x09") + record("\x1A\x14"), kind::ArcMethod14},
      {"300 records then 1A 48", chain300 + record("\x1A\x48"), kind::ArcMethod48Up},
      {"300 records then a partial one", chain300 + "\x1A\x48", kind::Arc},
      {"after a stub", bytesOf(600, {{0, exeHeader(2, 0)}, {512, "\x1A\x14"}}), kind::ArcMethod14},
      {"1A 14, read-only", record("\x1A\x14"), 0, true},
  };
  ScratchDirectory dir;
  int n = 0;
  for (const Case& c : cases) {
    const File file = held(fixture(dir, "arc" + std::to_string(n++), c.bytes, c.readOnly));
    EXPECT_EQ(scanArcHeaders(Source(file)), c.expected) << c.what;
  }
}

TEST(MpegAudioFrameLength, FromBitrateSampleRateAndPaddingOfAValidHeader) {
  struct Case {
    const char* what;
    // The four header bytes as one big-endian word: FF FB 90 64 in a file is 0xFFFB9064 here.
    std::uint32_t header;
    std::optional<std::size_t> length;
  };
  const Case cases[] = {
      {"MPEG 1 Layer III, 128 kbit/s, 44.1 kHz", 0xFFFB9064, 417},
      {"the same, padded", 0xFFFB9264, 418},
      {"MPEG 1 Layer III, 320 kbit/s, 32 kHz, padded", 0xFFFBEA64, 1441},
      {"MPEG 2 Layer III, 64 kbit/s, 22.05 kHz", 0xFFF380C4, 208},
      {"MPEG 2.5 Layer III, 8 kbit/s, 8 kHz", 0xFFE31864, 72},
      {"MPEG 1 Layer II, 384 kbit/s, 32 kHz, padded", 0xFFFDEA64, 1729},
      {"MPEG 2.5 Layer II, 160 kbit/s, 8 kHz, padded: the longest", 0xFFE5EA64, MpegAudioMaxFrameLength},
      {"MPEG 1 Layer I, 448 kbit/s, 48 kHz", 0xFFFFE464, 448},
      {"MPEG 2 Layer I, 32 kbit/s, 16 kHz, padded", 0xFFF71A64, 100},
      {"the protection bit makes no difference", 0xFFFA9064, 417},
      {"ten sync bits only", 0xFFDB9064, std::nullopt},
      {"reserved version", 0xFFEB9064, std::nullopt},
      {"reserved layer", 0xFFF99064, std::nullopt},
      {"free-format bitrate", 0xFFFB0064, std::nullopt},
      {"bad bitrate", 0xFFFBF064, std::nullopt},
      {"reserved sample rate", 0xFFFB9C64, std::nullopt},
      {"reserved emphasis", 0xFFFB9066, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(mpegAudioFrameLength(c.header), c.length) << c.what;
}

TEST(ProbeMpegAudioFrames, TwoFramesOfOneStreamWhollyInTheFile) {
  const std::string_view frame = "\xFF\xFB\x90\x64"sv;  // 417 bytes long
  // The first header gives the offset of the second, 417, and only the four bytes of that second
  // header must be there: 421 bytes are enough, 420 are not. Layer and sample rate must agree
  // between the two, but the bitrate may change from frame to frame. Write access plays no part.
  checkProbes({
      {"two frames", probeMpegAudioFrames, bytesOf(834, {{0, frame}, {417, frame}}), true},
      {"two frames, read-only", probeMpegAudioFrames, bytesOf(834, {{0, frame}, {417, frame}}), true, true},
      {"the second header ends the file", probeMpegAudioFrames, bytesOf(421, {{0, frame}, {417, frame}}), true},
      {"the file ends in the second header", probeMpegAudioFrames,
       bytesOf(420, {{0, frame}, {417, frame.substr(0, 3)}}), false},
      {"a second header one byte late", probeMpegAudioFrames, bytesOf(834, {{0, frame}, {418, frame}}), false},
      {"a second header of another layer", probeMpegAudioFrames,
       bytesOf(834, {{0, frame}, {417, "\xFF\xFD\x90\x64"sv}}), false},
      {"a second header of another sample rate", probeMpegAudioFrames,
       bytesOf(834, {{0, frame}, {417, "\xFF\xFB\x94\x64"sv}}), false},
      {"a second frame of another bitrate", probeMpegAudioFrames,
       bytesOf(834, {{0, frame}, {417, "\xFF\xFB\x50\x64"sv}}), true},
      {"the frames after a stub: the probe reads from offset 0", probeMpegAudioFrames,
       bytesOf(512, {{0, exeHeader(2, 0)}}) + bytesOf(834, {{0, frame}, {417, frame}}), false},
  });
}

// Every probe at once: true when any of them answers yes.
bool anyProbeSaysYes(const Source& source) {
  HeadWindow window;
  // The chain stops at the first yes, so only a false result shows that each call was made and
  // answered no.
  return readHead(source, window) || probeAin(source) || probeUc2x(source) || probeWwp(source) ||
         probeArxTag(source) || probeRsfx(source) || probeLzMark(source) || probeTzMark(source) ||
         probePkMark(source) || probeDlz(source) || probeTail(source, kind::DwcTail) ||
         scanArcHeaders(source) != 0 || probeMpegAudioFrames(source);
}

TEST(Probes, AnswerNoWithoutAFile) { EXPECT_FALSE(anyProbeSaysYes(Source(File()))); }

// The probes read the file held, at offsets of their own: its position stays
// where it was, and its name may lead elsewhere by now, or nowhere; that the
// file would open for writing is a matter of the file held, too.
TEST(Probes, ReadTheFileHeldWhateverItsNameLeadsTo) {
  ScratchDirectory dir;
  // One file that satisfies three probes: 0B 0E at 0 with dlz at 35, UC2X at 28, and DWC in the
  // last three of its 400 bytes, which is also above the minimum of 331.
  const std::string bytes = bytesOf(400, {{0, "\x0B\x0E"}, {28, "UC2X"}, {35, "dlz"}, {397, "DWC"}});
  const std::string name = fixture(dir, "held", bytes);
  File file = held(name);
  // An arbitrary position other than 0, so that a probe that moved it would be noticed by the
  // check of position() below.
  file.seek(17);
  std::filesystem::rename(name, dir.file("moved"));
  // The old name now leads to a read-only file without the marks. A probe that opened the name
  // again, or asked it about write access, would answer no.
  fixture(dir, "held", bytesOf(400, {}), /*readOnly=*/true);
  const Source source(file);
  EXPECT_TRUE(probeUc2x(source));
  EXPECT_TRUE(probeDlz(source));
  EXPECT_TRUE(probeTail(source, kind::DwcTail));
  std::filesystem::remove(dir.file("moved"));
  // Made after the last name is gone, so that constructing a Source is tested on a nameless file
  // as well. The open file keeps its contents after the removal.
  const Source unnamed(file);
  EXPECT_TRUE(probeUc2x(unnamed)) << "a file with no name left";
  EXPECT_TRUE(probeTail(unnamed, kind::DwcTail)) << "a file with no name left";
  EXPECT_EQ(file.position(), 17u);

  // And the other way round: the read-only file held answers no at the
  // special probes, although a writable one has taken its name.
  const File readOnly = held(fixture(dir, "ro", bytes, /*readOnly=*/true));
  // Removing the name first makes the next call create a separate, writable file; the one held
  // keeps its read-only mode.
  std::filesystem::remove(dir.file("ro"));
  fixture(dir, "ro", bytes);
  const Source heldReadOnly(readOnly);
  EXPECT_FALSE(probeUc2x(heldReadOnly));
  EXPECT_FALSE(probeTail(heldReadOnly, kind::DwcTail));
}

}  // namespace
}  // namespace identify
