/*
 * Runs the identifier over real files in a scratch directory and compares the kind it answers with
 * the one expected. Two tables of rows feed one parameterized test, which writes a row's bytes to
 * a file, opens it, classifies it and then checks that the call left the file position and the
 * number of open descriptors as they were. Separate tests cover what a row cannot express: paths
 * that are no regular file, a FIFO, files renamed or removed while held open, the cut of the name
 * at 79 characters and a size beyond 32 bits. The tests that need files make their own
 * ScratchDirectory, so they share no files and may run in any order. The last test touches no file
 * and checks the numbering of the kind constants.
 */
#include "identify/identify.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <utility>

#include "test_support/child_process.h"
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

// One row of the tables below. Rows are filled by position, so the order of the members matters,
// and a row may stop after `expected` to take the defaults. A row that sets `readOnly` has to
// spell out `name` as well, as ReadOnlyZip does with "sample.dat", true.
struct KindCase {
  // GoogleTest accepts only letters, digits and underscores here, and a label may occur once per
  // table. The number that ends a label in KindCases is there for the reader; the test compares
  // `expected` alone.
  const char* label;  // the rule it shows, and the test's name
  // Rows place text at chosen offsets: bytesOf(300, {{0, "HA"}, {30, ".cru"}}) is 300 bytes long
  // with "HA" at 0 and ".cru" at 30. A text that holds a zero byte needs the sv suffix, since a
  // plain literal would end at that zero when turned into a string_view.
  std::string bytes;  // the whole file
  // The answer depends on the order of the rules, not just on the signature present. GIF89a with
  // ".CRU" at 25 expects 0, because that mark hands the file to the CRUSH group, which has no row
  // for GIF; with the mark at 39 the main list is reached and answers Gif.
  ArchiveKind expected;
  // Joined to the scratch directory's path, and the whole path is what the identifier gets as the
  // name. A directory given here therefore counts for the rules on names: "LIB.LBR/notes.txt" is
  // LbrPath although its bytes match nothing.
  std::string name = "sample.dat";  // may name a subdirectory of the scratch directory
  // Leaves the file with owner read permission alone. The same bytes can then give another answer:
  // "UC2X" at 28 is Uc2x in a writable file and 0 in a read-only one.
  bool readOnly = false;
};

// Test names and failure messages show the label, not the bytes.
void PrintTo(const KindCase& c, std::ostream* out) { *out << c.label; }

// A 29-byte ARC record that begins with `start`.
std::string arcRecord(std::string_view start) { return bytesOf(29, {{0, start}}); }

// One case for each kind, in the order of the rules; the filler '_' occurs in
// no signature, so only the bytes given here can match.
const KindCase KindCases[] = {
    // The CRUSH group: its own table decides, and nothing else is tried.
    {"A1_Crush_46", bytesOf(100, {{0, "CRUSH"}}), kind::Crush},
    {"A2_ZipWithCruMember_22", bytesOf(300, {{0, "PK\x03\x04"}, {30, "X.CRU"}}), kind::CrushZip},
    {"A3_ArjWithCru_23", bytesOf(300, {{0, "\x60\xEA"}, {23, ".CRU"}}), kind::CrushArj},
    {"A3_ArjTagAt40_23", bytesOf(300, {{34, "CRUSH$"}, {40, ".ARJ"}}), kind::CrushArj},
    {"A4_LhWithCru_24", bytesOf(300, {{2, "-lh5-"}, {38, ".CRU"}}), kind::CrushLha},
    {"A5_ZooWithCru_25", bytesOf(300, {{0, "ZOO"}, {81, ".cru"}}), kind::CrushZoo},
    {"A6_HaWithCru_26", bytesOf(300, {{0, "HA"}, {30, ".cru"}}), kind::CrushHa},
    // The main list.
    {"B1_Zip_2", bytesOf(300, {{0, "PK\x03\x04"}}), kind::Zip},
    {"B2_GzipWithName_38", bytesOf(300, {{0, "\x1F\x8B\x08\x08"}}), kind::GzipWithNameOrCompress16Bit},
    {"B2_Compress16Bit_38", bytesOf(300, {{0, "\x1F\x9D\x90"}}), kind::GzipWithNameOrCompress16Bit},
    {"B3_Arj_8", bytesOf(300, {{0, "\x60\xEA"}}), kind::Arj},
    {"B3_ArjAt2_8", bytesOf(300, {{2, "\x60\xEA"}}), kind::Arj},
    {"B4_Jar_71",
     bytesOf(300, {{14,
                    "\x1A"
                    "Jar\x1B\x00"sv}}),
     kind::JarAt14},
    {"B5_Re_15", bytesOf(300, {{0, "RE~^"}}), kind::Rar},
    {"B5_Rar_15", bytesOf(300, {{0, "Rar!"}}), kind::Rar},
    {"B5_RsfxProbe_15", bytesOf(300, {{28, "RSFX"}}), kind::Rar},
    {"B6_Hlsqz_14", bytesOf(300, {{0, "HLSQZ"}}), kind::Hlsqz},
    {"B7_Sqwez_21", bytesOf(300, {{0, "SQWEZ"}}), kind::Sqwez},
    {"B8_Hpak_13", bytesOf(300, {{0, "HPAK"}}), kind::Hpak},
    {"B9_3hf_11",
     bytesOf(300, {{0,
                    "\x91"
                    "3HF"}}),
     kind::ThreeHf},
    {"B10_Zoo_3", bytesOf(300, {{0, "ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD"sv}}), kind::Zoo},
    {"B11_Ha_12", bytesOf(300, {{0, "HA"}}), kind::Ha},
    {"B12_Bang12_34", bytesOf(300, {{0, "!\x12"}}), kind::Bang11Or12},
    {"B12_Bang11_34", bytesOf(300, {{0, "!\x11"}}), kind::Bang11Or12},
    {"B13_Trtr_6", bytesOf(300, {{0, "TRtr"}}), kind::Trtr},
    {"B14_Lm_18", bytesOf(300, {{0, "LM\x1A\x08\x00"sv}}), kind::Lm},
    {"B15_Lh5At3_36", bytesOf(300, {{3, "LH5"}}), kind::Lh5At3},
    {"B16_Sb_37",
     bytesOf(300, {{0,
                    "\xD4\x03"
                    "SB \x00"sv}}),
     kind::Sb},
    {"B17_Ah_40", bytesOf(300, {{2, "-ah0-"}}), kind::Ah},
    {"B18_Byte80_39",
     bytesOf(300, {{0,
                    "A\x80"
                    "B\x00"sv}}),
     kind::Byte80To84At1},
    {"B18_Byte84_39",
     bytesOf(300, {{0,
                    "A\x84"
                    "B\x00"sv}}),
     kind::Byte80To84At1},
    {"B19_Cpz_41", bytesOf(300, {{0, "A\0\0\0"sv}}), kind::Cpz, "DATA.CPZ"},
    {"B20_Jrchive_42", bytesOf(300, {{0, "JRchive"}}), kind::Jrchive},
    {"B21_Jarcs_43", bytesOf(300, {{0, "JARCS"}}), kind::Jarcs},
    {"B22_Ds_44", bytesOf(300, {{0, "DS\0"sv}}), kind::Ds},
    {"B23_Pk0306_45", bytesOf(300, {{0, "PK\x03\x06"}}), kind::Pk0306},
    {"B24_Seven04_50", bytesOf(300, {{0, "7\x04"}}), kind::Seven04},
    {"B25_YcAt14_51", bytesOf(300, {{14, "YC"}}), kind::YcAt14},
    {"B26_X1_52", bytesOf(300, {{0, "X1"}}), kind::X1OrXhdr},
    {"B26_Xhdr_52", bytesOf(300, {{0, "XhDr"}}), kind::X1OrXhdr},
    {"B27_VFF2_53",
     bytesOf(300, {{0,
                    "v\xFF"
                    "2"}}),
     kind::Vff2},
    {"B28_AD3622_54",
     bytesOf(300, {{0,
                    "\xAD"
                    "6\""}}),
     kind::MagicAD3622},
    {"B29_4EF5_55", bytesOf(300, {{0, "\x4E\xF5\x46\xE9\x6C\xE5"}}), kind::Magic4EF5},
    {"B30_Leolzw_56", bytesOf(300, {{0, "LEOLZW"}}), kind::Leolzw},
    {"B31_Gzip_57", bytesOf(300, {{0, "\x1F\x8B\x08\x00"sv}}), kind::Gzip},
    {"B32_Schf_59", bytesOf(300, {{0, "SChF"}}), kind::Schf},
    {"B33_Psa_60", bytesOf(300, {{0, "PSA"}}), kind::Psa},
    {"B34_Dsigdcc_63", bytesOf(300, {{0, "DSIGDCC"}}), kind::Dsigdcc},
    {"B35_1F9F_64", bytesOf(300, {{0, "\x1F\x9F\x4A\x10\x0A"}}), kind::Magic1F9F},
    {"B36_A8MpA8_65",
     bytesOf(300, {{0,
                    "\xA8"
                    "MP\xA8"}}),
     kind::MagicA8MpA8},
    {"B37_VFF_66",
     bytesOf(300, {{0,
                    "v\xFF"
                    "A"}}),
     kind::Vff},
    {"B38_QelmTovra_67", bytesOf(300, {{0, "Qelm Tovra"}}), kind::QelmTovra},
    {"B39_0006_68", bytesOf(300, {{0, "\x00\x06"sv}}), kind::Magic0006},
    {"B40_Esp_72", bytesOf(300, {{0, "ESP"}}), kind::Esp},
    {"B41_Zpk_73",
     bytesOf(300, {{0,
                    "\x01"
                    "ZPK\x01"}}),
     kind::Zpk},
    {"B42_BC40_76", bytesOf(300, {{0, "\xBC\x40\x10\x00"sv}}), kind::MagicBC40},
    {"B43_H2o_74", bytesOf(300, {{0, "-H2O"}}), kind::H2o},
    {"B44_Wic_69", bytesOf(300, {{0, "WIC"}}), kind::Wic},
    {"B45_Ows_75", bytesOf(300, {{0, "OWS "}}), kind::Ows},
    {"B46_Wwp_58", bytesOf(300, {{0, "WWP"}}), kind::Wwp},
    {"B47_Gif_31", bytesOf(300, {{0, "GIF89a"}}), kind::Gif},
    {"B48_Jfif_32",
     bytesOf(300, {{0,
                    "\xFF\xD8\xFF\xE0\x00\x10"
                    "JFIF"sv}}),
     kind::JpegJfif},
    {"B49_Hsi_33", bytesOf(300, {{0, "hsi"}}), kind::Hsi},
    {"B50_BsgAt0_19",
     bytesOf(300, {{0,
                    "\xFF"
                    "BSG"}}),
     kind::Bsg},
    {"B50_BsgAt3_19",
     bytesOf(300, {{3,
                    "\xFF"
                    "BSG"}}),
     kind::Bsg},
    {"B51_LbrInDirectoryName_7", bytesOf(300, {}), kind::LbrPath, "LIB.LBR/notes.txt"},
    {"B52_L1_Lz_20", bytesOf(300, {{2, "-lZ5-"}}), kind::LhaLz},
    {"B52_L2_Lh1Arx_47", bytesOf(300, {{2, "-lh1-"}}), kind::Arx, "DATA.ARX"},
    {"B52_L3_Lh7_62", bytesOf(300, {{2, "-lh7-"}}), kind::LhaLh7},
    {"B52_L4_Lh5_4", bytesOf(300, {{2, "-lh5-"}}), kind::Lha},
    {"B53_Uc2_10", bytesOf(300, {{0, "UC2"}}), kind::Uc2},
    {"B54_Uc2xProbe_48", bytesOf(300, {{28, "UC2X"}}), kind::Uc2x},
    {"B55_AinProbe_35", bytesOf(35, {{32, "AIN"}}), kind::AinAt32},
    {"B56_LzMarkProbe_27", bytesOf(331, {{28, "LZ"}}), kind::LzMark},
    {"B57_DlzProbe_29", bytesOf(331, {{0, "\x0B\x0E"}, {35, "dlz"}}), kind::Dlz},
    {"B58_PkMarkProbe_28", bytesOf(331, {{46, "PK"}}), kind::PkMark},
    {"B59_TzMarkProbe_30", bytesOf(331, {{28, "tz"}}), kind::TzMark},
    {"B60_WwpProbe_49", bytesOf(300, {{28, "WWP"}}), kind::WwpAt28},
    {"B61_ArxTagProbe_47", bytesOf(300, {{5, "$ARX"}}), kind::Arx},
    {"B62_TailDwc_5", bytesOf(300, {{297, "DWC"}}), kind::DwcTail},
    {"B63_TailPt_61", bytesOf(300, {{297, "PT "}}), kind::PtTail},
    {"B64_Tail70_70", bytesOf(300, {{2, "\x0F"}, {297, "\0\0A"sv}}), kind::ZerosTail},
    // The ARC-header scan, when no row holds.
    {"Scan_Arc_1", arcRecord("\x1A\x08") + arcRecord("\x00"sv) + bytesOf(50, {}), kind::Arc},
    {"Scan_Method48_9", arcRecord("\x1A\x48") + bytesOf(50, {}), kind::ArcMethod48Up},
    {"Scan_Method0A_16", arcRecord("\x1A\x0A") + bytesOf(50, {}), kind::ArcMethod0ATo47},
    {"Scan_Method14_17", arcRecord("\x1A\x14") + bytesOf(50, {}), kind::ArcMethod14},
    {"Scan_PlainText_0", std::string(100, 'a'), NoKnownFormat},
};

// Edge cases: the first occurrence decides, sizes, names, stubs and groups.
const KindCase EdgeCases[] = {
    {"TenBytesOfZip",
     "PK\x03\x04"
     "ABCDEF",
     NoKnownFormat},
    {"NineteenBytesOfZip", bytesOf(19, {{0, "PK\x03\x04"}}), NoKnownFormat},
    {"TwentyBytesOfZip", bytesOf(20, {{0, "PK\x03\x04"}}), kind::Zip},
    {"ZipSignatureAtOffset1", bytesOf(300, {{1, "PK\x03\x04"}}, '\0'), NoKnownFormat},
    {"GifWithCruAt25IsNothing", bytesOf(300, {{0, "GIF89a"}, {25, ".CRU"}}), NoKnownFormat},
    {"GifWithCruAt39IsGif", bytesOf(300, {{0, "GIF89a"}, {39, ".CRU"}}), kind::Gif},
    {"GifWithCruFirstAt10IsGif", bytesOf(300, {{0, "GIF89a"}, {10, ".CRU"}, {25, ".CRU"}}), kind::Gif},
    {"GifWithLowerCruAt31IsGif", bytesOf(300, {{0, "GIF89a"}, {31, ".cru"}}), kind::Gif},
    {"GifWithLowerCruAt88IsNothing", bytesOf(300, {{0, "GIF89a"}, {88, ".cru"}}), NoKnownFormat},
    {"GifWithCrushDollarAt34IsNothing", bytesOf(300, {{0, "GIF89a"}, {34, "CRUSH$"}}), NoKnownFormat},
    {"VFF2FirstAt4",
     bytesOf(300, {{0,
                    "v\xFF"
                    "ABv\xFF"
                    "2"}}),
     kind::Vff2},
    {"VFF2OnlyAt5",
     bytesOf(300, {{0,
                    "v\xFF"
                    "ABCv\xFF"
                    "2"}}),
     kind::Vff},
    {"HaAgainLaterStillHa", bytesOf(300, {{0, "HA"}, {100, "HA"}}), kind::Ha},
    {"Byte80AlsoAt0",
     bytesOf(300, {{0,
                    "\x80\x80"
                    "B\x00"sv}}),
     NoKnownFormat},
    {"ZerosFirstAt0WithCpz", bytesOf(300, {{0, "\0\0\0\0"sv}}), NoKnownFormat, "DATA.CPZ"},
    {"CpzInLowerCase", bytesOf(300, {{0, "A\0\0\0"sv}}), NoKnownFormat, "DATA.cpz"},
    {"CpzBeyondTwelveCharacters", bytesOf(300, {{0, "A\0\0\0"sv}}), NoKnownFormat, "abcdefghijklm.CPZ"},
    {"Lh1WithLowerArx", bytesOf(300, {{2, "-lh1-"}}), kind::Lha, "DATA.arx"},
    {"LhaDashLAt3", bytesOf(300, {{3, "-lh5-"}}), kind::Lha},
    {"LhaDashLAt11", bytesOf(300, {{11, "-lh5-"}}), kind::Lha},
    {"LhaTk1", bytesOf(300, {{2, "-TK1-"}}), kind::Lha},
    {"LowerLbrInName", bytesOf(300, {}), NoKnownFormat, "lib.lbr/notes.txt"},
    {"ZipAfterStubOf5000", bytesOf(5000, {{0, exeHeader(10, 392)}}) + bytesOf(300, {{0, "PK\x03\x04"}}),
     kind::Zip},
    {"ArcAfterStub", bytesOf(512, {{0, exeHeader(2, 0)}}) + arcRecord("\x1A\x14") + bytesOf(50, {}),
     kind::ArcMethod14},
    {"Tail70Ending7B", bytesOf(300, {{2, "\x0F"}, {297, "\0\0{"sv}}), NoKnownFormat},
    {"Tail70Without0FAt2", bytesOf(300, {{297, "\0\0A"sv}}), NoKnownFormat},
    // A read-only file: the window rows still hold, the probe rows and the scan say no.
    {"ReadOnlyZip", bytesOf(300, {{0, "PK\x03\x04"}}), kind::Zip, "sample.dat", true},
    {"ReadOnlyUc2x", bytesOf(300, {{28, "UC2X"}}), NoKnownFormat, "sample.dat", true},
    {"ReadOnlyArc", arcRecord("\x1A\x14") + bytesOf(50, {}), NoKnownFormat, "sample.dat", true},
};

// Counts this process's open descriptors by listing /proc/self/fd, which ties the test to Linux.
// The listing itself holds a descriptor while it runs and so counts itself; that is the same in
// every call, so compare two results with each other and do not read one as an exact count.
std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Carries no state of its own; it only gives the parameterized test its row type. Both tables run
// through the same test body, so a check added there applies to every row of both.
class IdentifyFile : public ::testing::TestWithParam<KindCase> {};

// Takes one row from bytes to answer: write the file, restrict its mode if asked, open it,
// classify it, then look for side effects. The order matters, since the mode has to be set after
// the bytes are written and before the identifier can ask about write access.
TEST_P(IdentifyFile, GivesTheKindOfTheFirstRuleThatHolds) {
  const KindCase& c = GetParam();
  ScratchDirectory dir;
  const std::filesystem::path path = dir.file(c.name);
  // Needed for rows whose name holds a directory, such as "LIB.LBR/notes.txt". For a plain name
  // the parent is the scratch directory, and create_directories does not treat an existing
  // directory as an error.
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, c.bytes);
  if (c.readOnly) {
    // `replace` sets the mode to exactly 0400 instead of adding a bit to what is there, so the
    // write permission goes. The owner can still open the file for reading below.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read, std::filesystem::perm_options::replace);
  }
  // Held as quox holds a source, for reading, with its position where a
  // reader left it: the identifier reads at offsets of its own.
  File file = File::open(path, Access::ReadOnly);
  // Any position but 0 would do, as long as it lies inside the file; the shortest row has 10
  // bytes. An identifier that read from the current position would miss a signature at offset 0,
  // and one that rewound the file would be caught by the position check below.
  file.seek(5);
  // Taken after the file is opened, so the test's own descriptor is in both counts and a
  // difference can come only from the call between them.
  const std::size_t openBefore = openDescriptors();
  // The conversion to int makes a failure print the kinds as numbers even if ArchiveKind is a
  // character-sized type, which a stream would print as a character.
  EXPECT_EQ(int{identifyFile(path, file)}, int{c.expected});
  EXPECT_EQ(openDescriptors(), openBefore) << "a file was left open";
  EXPECT_EQ(file.position(), 5u);
}

// GoogleTest calls this for each row to build the last part of the test's name, as in
// Kinds/IdentifyFile.GivesTheKindOfTheFirstRuleThatHolds/B1_Zip_2. Without it the rows would be
// numbered, and a filter on a row would shift whenever one was inserted.
std::string caseName(const ::testing::TestParamInfo<KindCase>& info) { return info.param.label; }

// The prefixes Kinds and Edges keep the two runs of the same test apart, so a label has to be
// unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Kinds, IdentifyFile, ::testing::ValuesIn(KindCases), caseName);
INSTANTIATE_TEST_SUITE_P(Edges, IdentifyFile, ::testing::ValuesIn(EdgeCases), caseName);

// Covers the ways a path can fail to lead to a regular file, and shows that they give 255 and not
// 0, the answer for a regular file that matches nothing.
TEST(IdentifyFileOn, NotAPlainFileIs255) {
  ScratchDirectory dir;
  writeFile(dir.file("zip"), bytesOf(300, {{0, "PK\x03\x04"}}));
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(dir.file("zip"), dir.file("link"));
  // Creating a link does not require its target to exist, so this one exists while "gone" does
  // not. Following it has to end in 255.
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
  EXPECT_EQ(identifyFile(dir.file("sub")), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("missing")), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("dangling")), NotPlainFile);
  // Uses a regular file as if it were a directory. The system reports this as a different error
  // from a missing name, and it has to give the same 255 without an exception.
  EXPECT_EQ(identifyFile(dir.file("zip/x")), NotPlainFile);
  // A character device exists and opens without trouble, so neither existence nor a successful
  // open is enough; the file type has to be checked.
  EXPECT_EQ(identifyFile("/dev/null"), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("link")), kind::Zip) << "a link to a file is that file";
  // The name leads to a valid ZIP file, yet the default-made File holds nothing. 255 shows that
  // this overload does not fall back on opening the name.
  EXPECT_EQ(identifyFile(dir.file("zip"), File()), NotPlainFile) << "no file held";
}

// The counterpart of the 255 cases: the path does name a regular file, and only the open fails, so
// the answer is 0.
TEST(IdentifyFileOn, APlainFileThatDoesNotOpenIsNoKnownFormat) {
  ScratchDirectory dir;
  const std::string zip = dir.file("zip");
  writeFile(zip, bytesOf(300, {{0, "PK\x03\x04"}}));
  // With no permission bits left the owner cannot open the file, but its type can still be looked
  // up, which needs access to the directories on the path and not to the file.
  std::filesystem::permissions(zip, std::filesystem::perms::none, std::filesystem::perm_options::replace);
  // Tries the open itself instead of asking for the user id, so the test is skipped wherever the
  // mode does not keep the process out. GTEST_SKIP returns from the test here.
  if (test_support::canOpenForReading(zip)) GTEST_SKIP() << "root reads a file of any mode";
  EXPECT_EQ(identifyFile(zip), NoKnownFormat);
}

// Opening a FIFO for reading normally waits until some process opens it for writing, and here none
// does. The answer must therefore come without such a wait.
TEST(IdentifyFileOn, AFifoIs255WithoutBlocking) {
  ScratchDirectory dir;
  const std::string fifo = dir.file("fifo");
  // An assertion that ends the test, because a FIFO that was not created would be a missing path,
  // which also gives 255, and the test would pass without having tried a FIFO.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // In a child that an alarm ends: a call that blocks fails the test instead of hanging it.
  const test_support::RunResult r =
      test_support::runInChild([&] { return identifyFile(fifo); }, {.secondsAllowed = 10});
  // Checked before the status, since a child ended by a signal has no exit status of its own to
  // compare.
  ASSERT_EQ(r.signal, 0) << "identifyFile blocked on the FIFO";
  // The kind comes back as the child's exit status, which carries 8 bits; 255 is the largest value
  // that fits.
  EXPECT_EQ(r.status, NotPlainFile);
}

// What is read is the file held, whatever its name leads to by the time it
// is read; the name serves the rules that look at names alone.
TEST(IdentifyFileOn, ReadsTheFileHeldWhateverItsNameLeadsTo) {
  ScratchDirectory dir;
  const std::string name = dir.file("held");
  writeFile(name, bytesOf(300, {{0, "PK\x03\x04"}}));
  // Opened before the rename, so the descriptor stays with this file whatever happens to its name.
  const File zip = File::open(name, Access::ReadOnly);
  // Moves the held file aside so that the next write creates a second file under the old name.
  // Writing to `name` without this step would alter the very file that `zip` holds, and both calls
  // below would see the same bytes.
  std::filesystem::rename(name, dir.file("moved"));
  writeFile(name, bytesOf(300, {{0, "GIF89a"}}));
  // The two calls get the same name and must differ: this one reads the ZIP bytes it was handed,
  // and the next opens the name afresh and finds the GIF.
  EXPECT_EQ(identifyFile(name, zip), kind::Zip);
  EXPECT_EQ(identifyFile(name), kind::Gif) << "what the name leads to now";

  // A file whose name is gone, found by a probe row, which asks whether the
  // file held would open for writing, and by the scan at the end.
  const std::string probed = dir.file("probed");
  writeFile(probed, bytesOf(300, {{28, "UC2X"}}));
  const File uc2x = File::open(probed, Access::ReadOnly);
  writeFile(dir.file("arc"), arcRecord("\x1A\x14") + bytesOf(50, {}));
  const File arc = File::open(dir.file("arc"), Access::ReadOnly);
  // Removing a name does not remove a file that is still open, so `uc2x` and `arc` can be read to
  // the end of the test. Both must be opened before this point.
  std::filesystem::remove(probed);
  std::filesystem::remove(dir.file("arc"));
  // The file keeps its write permission, so the probe row holds, unlike in the ReadOnlyUc2x row,
  // where the same bytes give 0. A check for write access made through `probed` would fail here,
  // as that name is gone.
  EXPECT_EQ(identifyFile(probed, uc2x), kind::Uc2x);
  EXPECT_EQ(identifyFile(dir.file("arc"), arc), kind::ArcMethod14);
}

// Separates the two uses of a path: the rules on names see it cut to 79 characters, while the
// bytes must come from the full path or from the file held.
TEST(IdentifyFileOn, LooksAtTheFirst79CharactersOfTheNameAndReadsTheFileHeld) {
  ScratchDirectory dir;
  // A name that brings the path to exactly 79 characters, and a longer one
  // that begins with it: the file held is read, not the one the cut names.
  const std::string base = dir.path() + "/";
  // Guards the unsigned subtractions below, which would wrap to a huge count if the scratch path
  // were too long. With a base of at most 69 characters, "LIB.LBR/" ends by character 77, inside
  // the cut, and the shorter directory name further down still gets at least 74 - 69 - 1 = 4
  // characters.
  ASSERT_LT(base.size(), 70u);
  // Pads the path to 79 characters: a base of 20 gets 59 times 'n'.
  const std::string cut = base + std::string(79 - base.size(), 'n');
  const std::string longer = cut + "-longer.txt";
  writeFile(cut, bytesOf(300, {{0, "PK\x03\x04"}}));
  writeFile(longer, bytesOf(300, {{0, "GIF89a"}}));
  // The first 79 characters of `longer` name the ZIP file, so an answer of Zip would mean that the
  // cut name had been opened.
  EXPECT_EQ(identifyFile(longer, File::open(longer, Access::ReadOnly)), kind::Gif);
  EXPECT_EQ(identifyFile(longer), kind::Gif);

  // The rules that look at the name see its first 79 characters alone.
  std::filesystem::create_directory(base + "LIB.LBR");
  // The 79 characters after the slash push the end of the path beyond the cut, whatever the length
  // of the base, while the directory name stays inside it. The bytes match no rule, so LbrPath can
  // come only from the name.
  const std::string inLibrary = base + "LIB.LBR/" + std::string(79, 'n');
  writeFile(inLibrary, bytesOf(300, {}));
  EXPECT_EQ(identifyFile(inLibrary), kind::LbrPath);
  // `cut` already fills the 79 characters, so ".LBR" starts at the 80th and goes unseen.
  const std::string libraryBeyondTheCut = cut + ".LBR";
  writeFile(libraryBeyondTheCut, bytesOf(300, {}));
  EXPECT_EQ(identifyFile(libraryBeyondTheCut), NoKnownFormat);
  // "D.CPZ" ending at the 79th character, and one character later, when the
  // cut leaves the extension ".CP".
  for (const std::size_t prefix : {std::size_t{74}, std::size_t{75}}) {
    // Makes directory plus slash exactly `prefix` characters long; the 1 taken off is that slash.
    // With 74, "D.CPZ" covers characters 75 to 79; with 75 it covers 76 to 80 and loses its Z to
    // the cut.
    const std::string directory = base + std::string(prefix - base.size() - 1, 'd');
    std::filesystem::create_directory(directory);
    // The bytes are the same in both rounds, so a difference in the answer can come only from the
    // name.
    writeFile(directory + "/D.CPZ", bytesOf(300, {{0, "A\0\0\0"sv}}));
    EXPECT_EQ(identifyFile(directory + "/D.CPZ"), prefix == 74 ? kind::Cpz : NoKnownFormat) << prefix;
  }
}

// Uses the overload that takes a path, so the size has to survive from the opened file through to
// the rules.
TEST(IdentifyFileOn, AHugeFileIsNotMistakenForATinyOne) {
  // 4 GiB + 10 bytes: a size wrapped to 32 bits would say 10 bytes, too few
  // for a window, and the ZIP signature would go unseen.
  ScratchDirectory dir;
  const std::string path = dir.file("huge.zip");
  writeFile(path, bytesOf(300, {{0, "PK\x03\x04"}}));
  // Growing the file keeps its first 300 bytes and makes the rest read as zeros, so the signature
  // stays at 0. The 1 is widened before the shift because shifting a 32-bit int by 32 is
  // undefined.
  std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 10);  // sparse
  EXPECT_EQ(identifyFile(path), kind::Zip);
}

// Every kind from 1 to LastKnownKind has exactly one name, so a constant
// given a wrong number shows as a kind named twice and a kind without a name.
TEST(KindNames, NameEveryKnownKindExactlyOnce) {
// Builds the text and the constant from one word, so a message cannot show a name other than that
// of the constant tested.
#define KIND(name) \
  { #name, kind::name }
  // Kept by hand: a kind added to kinds.h needs a row here too. If LastKnownKind moves up without
  // one, the last loop reports the number as having no name.
  const std::pair<const char*, ArchiveKind> names[] = {
      KIND(Arc),
      KIND(ArcMethod48Up),
      KIND(ArcMethod0ATo47),
      KIND(ArcMethod14),
      KIND(Crush),
      KIND(CrushZip),
      KIND(CrushArj),
      KIND(CrushLha),
      KIND(CrushZoo),
      KIND(CrushHa),
      KIND(Zip),
      KIND(GzipWithNameOrCompress16Bit),
      KIND(Arj),
      KIND(JarAt14),
      KIND(Rar),
      KIND(Hlsqz),
      KIND(Sqwez),
      KIND(Hpak),
      KIND(ThreeHf),
      KIND(Zoo),
      KIND(Ha),
      KIND(Bang11Or12),
      KIND(Trtr),
      KIND(Lm),
      KIND(Lh5At3),
      KIND(Sb),
      KIND(Ah),
      KIND(Byte80To84At1),
      KIND(Cpz),
      KIND(Jrchive),
      KIND(Jarcs),
      KIND(Ds),
      KIND(Pk0306),
      KIND(Seven04),
      KIND(YcAt14),
      KIND(X1OrXhdr),
      KIND(Vff2),
      KIND(MagicAD3622),
      KIND(Magic4EF5),
      KIND(Leolzw),
      KIND(Gzip),
      KIND(Schf),
      KIND(Psa),
      KIND(Dsigdcc),
      KIND(Magic1F9F),
      KIND(MagicA8MpA8),
      KIND(Vff),
      KIND(QelmTovra),
      KIND(Magic0006),
      KIND(Esp),
      KIND(Zpk),
      KIND(MagicBC40),
      KIND(H2o),
      KIND(Wic),
      KIND(Ows),
      KIND(Wwp),
      KIND(Gif),
      KIND(JpegJfif),
      KIND(Hsi),
      KIND(Bsg),
      KIND(LbrPath),
      KIND(Uc2),
      KIND(Uc2x),
      KIND(AinAt32),
      KIND(LzMark),
      KIND(Dlz),
      KIND(PkMark),
      KIND(TzMark),
      KIND(WwpAt28),
      KIND(Arx),
      KIND(DwcTail),
      KIND(PtTail),
      KIND(ZerosTail),
      KIND(LhaLz),
      KIND(LhaLh7),
      KIND(Lha),
      KIND(Xz),
      KIND(Lzma),
      KIND(Bzip2),
      KIND(Zstd),
      KIND(SkippableFrame),
      KIND(Lz4),
      KIND(Lz4Legacy),
      KIND(Lzip),
      KIND(Lzop),
      KIND(Compress),
      KIND(SevenZip),
      KIND(Rar4),
      KIND(Rar5),
      KIND(Cabinet),
      KIND(Png),
      KIND(Webp),
      KIND(Jpeg),
      KIND(Jpeg2000),
      KIND(Jpeg2000Codestream),
      KIND(IsoBaseMedia),
      KIND(Matroska),
      KIND(Webm),
      KIND(Ogg),
      KIND(Flac),
      KIND(Id3Tagged),
      KIND(MpegAudio),
      KIND(DebianPackage),
      KIND(ArWithCompressedMember),
      KIND(Rpm),
      KIND(Squashfs),
  };
#undef KIND
  std::map<int, const char*> byValue;
  for (const auto& [name, value] : names) {
    // The range check is needed besides the other two: a constant of 0, or one above
    // LastKnownKind, could be unique and leave no gap between 1 and the last kind.
    EXPECT_TRUE(value >= 1 && value <= LastKnownKind) << name << " is " << int{value};
    // emplace does not replace an entry. For a number already taken it returns the earlier entry
    // and false, which lets the message name both constants.
    const auto [named, fresh] = byValue.emplace(value, name);
    EXPECT_TRUE(fresh) << name << " and " << named->second << " are both " << int{value};
  }
  // Looks for gaps once all names are entered. If two constants shared a number, the loop above
  // reports the pair, and this one reports the number that was left without a name.
  for (int value = 1; value <= LastKnownKind; ++value) {
    EXPECT_TRUE(byValue.contains(value)) << "kind " << value << " has no name";
  }
}

}  // namespace
}  // namespace identify
