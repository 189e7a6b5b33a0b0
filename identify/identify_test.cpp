#include "identify/identify.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "identify/test_bytes.h"
#include "test_support/program_runner.h"

namespace identify {
namespace {

using namespace std::string_view_literals;
using fixtures::bytesOf;
using fixtures::exeHeader;
using fixtures::waitStatusOfChild;
using test_support::ScratchDirectory;
using test_support::writeFile;

struct KindCase {
  const char* label;   // the rule it shows, and the test's name
  std::string bytes;   // the whole file
  ArchiveKind expected;
  std::string name = "sample.dat";  // may name a subdirectory of the scratch directory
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
    {"A1_Crush_46", bytesOf(100, {{0, "CRUSH"}}), 46},
    {"A2_ZipWithCruMember_22", bytesOf(300, {{0, "PK\x03\x04"}, {30, "X.CRU"}}), 22},
    {"A3_ArjWithCru_23", bytesOf(300, {{0, "\x60\xEA"}, {23, ".CRU"}}), 23},
    {"A3_ArjTagAt40_23", bytesOf(300, {{34, "CRUSH$"}, {40, ".ARJ"}}), 23},
    {"A4_LhWithCru_24", bytesOf(300, {{2, "-lh5-"}, {38, ".CRU"}}), 24},
    {"A5_ZooWithCru_25", bytesOf(300, {{0, "ZOO"}, {81, ".cru"}}), 25},
    {"A6_HaWithCru_26", bytesOf(300, {{0, "HA"}, {30, ".cru"}}), 26},
    // The main list.
    {"B1_Zip_2", bytesOf(300, {{0, "PK\x03\x04"}}), 2},
    {"B2_GzipWithName_38", bytesOf(300, {{0, "\x1F\x8B\x08\x08"}}), 38},
    {"B2_Compress16Bit_38", bytesOf(300, {{0, "\x1F\x9D\x90"}}), 38},
    {"B3_Arj_8", bytesOf(300, {{0, "\x60\xEA"}}), 8},
    {"B3_ArjAt2_8", bytesOf(300, {{2, "\x60\xEA"}}), 8},
    {"B4_Jar_71", bytesOf(300, {{14, "\x1A" "Jar\x1B\x00"sv}}), 71},
    {"B5_Re_15", bytesOf(300, {{0, "RE~^"}}), 15},
    {"B5_Rar_15", bytesOf(300, {{0, "Rar!"}}), 15},
    {"B5_RsfxProbe_15", bytesOf(300, {{28, "RSFX"}}), 15},
    {"B6_Hlsqz_14", bytesOf(300, {{0, "HLSQZ"}}), 14},
    {"B7_Sqwez_21", bytesOf(300, {{0, "SQWEZ"}}), 21},
    {"B8_Hpak_13", bytesOf(300, {{0, "HPAK"}}), 13},
    {"B9_3hf_11", bytesOf(300, {{0, "\x91" "3HF"}}), 11},
    {"B10_Zoo_3", bytesOf(300, {{0, "ZOO 2.10 Archive.\x1A\0\0\xDC\xA7\xC4\xFD"sv}}), 3},
    {"B11_Ha_12", bytesOf(300, {{0, "HA"}}), 12},
    {"B12_Bang12_34", bytesOf(300, {{0, "!\x12"}}), 34},
    {"B12_Bang11_34", bytesOf(300, {{0, "!\x11"}}), 34},
    {"B13_Trtr_6", bytesOf(300, {{0, "TRtr"}}), 6},
    {"B14_Lm_18", bytesOf(300, {{0, "LM\x1A\x08\x00"sv}}), 18},
    {"B15_Lh5At3_36", bytesOf(300, {{3, "LH5"}}), 36},
    {"B16_Sb_37", bytesOf(300, {{0, "\xD4\x03" "SB \x00"sv}}), 37},
    {"B17_Ah_40", bytesOf(300, {{2, "-ah0-"}}), 40},
    {"B18_Byte80_39", bytesOf(300, {{0, "A\x80" "B\x00"sv}}), 39},
    {"B18_Byte84_39", bytesOf(300, {{0, "A\x84" "B\x00"sv}}), 39},
    {"B19_Cpz_41", bytesOf(300, {{0, "A\0\0\0"sv}}), 41, "DATA.CPZ"},
    {"B20_Jrchive_42", bytesOf(300, {{0, "JRchive"}}), 42},
    {"B21_Jarcs_43", bytesOf(300, {{0, "JARCS"}}), 43},
    {"B22_Ds_44", bytesOf(300, {{0, "DS\0"sv}}), 44},
    {"B23_Pk0306_45", bytesOf(300, {{0, "PK\x03\x06"}}), 45},
    {"B24_Seven04_50", bytesOf(300, {{0, "7\x04"}}), 50},
    {"B25_YcAt14_51", bytesOf(300, {{14, "YC"}}), 51},
    {"B26_X1_52", bytesOf(300, {{0, "X1"}}), 52},
    {"B26_Xhdr_52", bytesOf(300, {{0, "XhDr"}}), 52},
    {"B27_VFF2_53", bytesOf(300, {{0, "v\xFF" "2"}}), 53},
    {"B28_AD3622_54", bytesOf(300, {{0, "\xAD" "6\""}}), 54},
    {"B29_4EF5_55", bytesOf(300, {{0, "\x4E\xF5\x46\xE9\x6C\xE5"}}), 55},
    {"B30_Leolzw_56", bytesOf(300, {{0, "LEOLZW"}}), 56},
    {"B31_Gzip_57", bytesOf(300, {{0, "\x1F\x8B\x08\x00"sv}}), 57},
    {"B32_Schf_59", bytesOf(300, {{0, "SChF"}}), 59},
    {"B33_Psa_60", bytesOf(300, {{0, "PSA"}}), 60},
    {"B34_Dsigdcc_63", bytesOf(300, {{0, "DSIGDCC"}}), 63},
    {"B35_1F9F_64", bytesOf(300, {{0, "\x1F\x9F\x4A\x10\x0A"}}), 64},
    {"B36_A8MpA8_65", bytesOf(300, {{0, "\xA8" "MP\xA8"}}), 65},
    {"B37_VFF_66", bytesOf(300, {{0, "v\xFF" "A"}}), 66},
    {"B38_QelmTovra_67", bytesOf(300, {{0, "Qelm Tovra"}}), 67},
    {"B39_0006_68", bytesOf(300, {{0, "\x00\x06"sv}}), 68},
    {"B40_Esp_72", bytesOf(300, {{0, "ESP"}}), 72},
    {"B41_Zpk_73", bytesOf(300, {{0, "\x01" "ZPK\x01"}}), 73},
    {"B42_BC40_76", bytesOf(300, {{0, "\xBC\x40\x10\x00"sv}}), 76},
    {"B43_H2o_74", bytesOf(300, {{0, "-H2O"}}), 74},
    {"B44_Wic_69", bytesOf(300, {{0, "WIC"}}), 69},
    {"B45_Ows_75", bytesOf(300, {{0, "OWS "}}), 75},
    {"B46_Wwp_58", bytesOf(300, {{0, "WWP"}}), 58},
    {"B47_Gif_31", bytesOf(300, {{0, "GIF89a"}}), 31},
    {"B48_Jfif_32", bytesOf(300, {{0, "\xFF\xD8\xFF\xE0\x00\x10" "JFIF"sv}}), 32},
    {"B49_Hsi_33", bytesOf(300, {{0, "hsi"}}), 33},
    {"B50_BsgAt0_19", bytesOf(300, {{0, "\xFF" "BSG"}}), 19},
    {"B50_BsgAt3_19", bytesOf(300, {{3, "\xFF" "BSG"}}), 19},
    {"B51_LbrInDirectoryName_7", bytesOf(300, {}), 7, "LIB.LBR/notes.txt"},
    {"B52_L1_Lz_20", bytesOf(300, {{2, "-lZ5-"}}), 20},
    {"B52_L2_Lh1Arx_47", bytesOf(300, {{2, "-lh1-"}}), 47, "DATA.ARX"},
    {"B52_L3_Lh7_62", bytesOf(300, {{2, "-lh7-"}}), 62},
    {"B52_L4_Lh5_4", bytesOf(300, {{2, "-lh5-"}}), 4},
    {"B53_Uc2_10", bytesOf(300, {{0, "UC2"}}), 10},
    {"B54_Uc2xProbe_48", bytesOf(300, {{28, "UC2X"}}), 48},
    {"B55_AinProbe_35", bytesOf(35, {{32, "AIN"}}), 35},
    {"B56_LzMarkProbe_27", bytesOf(331, {{28, "LZ"}}), 27},
    {"B57_DlzProbe_29", bytesOf(331, {{0, "\x0B\x0E"}, {35, "dlz"}}), 29},
    {"B58_PkMarkProbe_28", bytesOf(331, {{46, "PK"}}), 28},
    {"B59_TzMarkProbe_30", bytesOf(331, {{28, "tz"}}), 30},
    {"B60_WwpProbe_49", bytesOf(300, {{28, "WWP"}}), 49},
    {"B61_ArxTagProbe_47", bytesOf(300, {{5, "$ARX"}}), 47},
    {"B62_TailDwc_5", bytesOf(300, {{297, "DWC"}}), 5},
    {"B63_TailPt_61", bytesOf(300, {{297, "PT "}}), 61},
    {"B64_Tail70_70", bytesOf(300, {{2, "\x0F"}, {297, "\0\0A"sv}}), 70},
    // The ARC-header scan, when no row holds.
    {"Scan_Arc_1", arcRecord("\x1A\x08") + arcRecord("\x00"sv) + bytesOf(50, {}), 1},
    {"Scan_Method48_9", arcRecord("\x1A\x48") + bytesOf(50, {}), 9},
    {"Scan_Method0A_16", arcRecord("\x1A\x0A") + bytesOf(50, {}), 16},
    {"Scan_Method14_17", arcRecord("\x1A\x14") + bytesOf(50, {}), 17},
    {"Scan_PlainText_0", std::string(100, 'a'), 0},
};

// Edge cases: the first occurrence decides, sizes, names, stubs and groups.
const KindCase EdgeCases[] = {
    {"TenBytesOfZip", "PK\x03\x04" "ABCDEF", 0},
    {"NineteenBytesOfZip", bytesOf(19, {{0, "PK\x03\x04"}}), 0},
    {"TwentyBytesOfZip", bytesOf(20, {{0, "PK\x03\x04"}}), 2},
    {"ZipSignatureAtOffset1", bytesOf(300, {{1, "PK\x03\x04"}}, '\0'), 0},
    {"GifWithCruAt25IsNothing", bytesOf(300, {{0, "GIF89a"}, {25, ".CRU"}}), 0},
    {"GifWithCruAt39IsGif", bytesOf(300, {{0, "GIF89a"}, {39, ".CRU"}}), 31},
    {"GifWithCruFirstAt10IsGif", bytesOf(300, {{0, "GIF89a"}, {10, ".CRU"}, {25, ".CRU"}}), 31},
    {"GifWithLowerCruAt31IsGif", bytesOf(300, {{0, "GIF89a"}, {31, ".cru"}}), 31},
    {"GifWithLowerCruAt88IsNothing", bytesOf(300, {{0, "GIF89a"}, {88, ".cru"}}), 0},
    {"GifWithCrushDollarAt34IsNothing", bytesOf(300, {{0, "GIF89a"}, {34, "CRUSH$"}}), 0},
    {"VFF2FirstAt4", bytesOf(300, {{0, "v\xFF" "ABv\xFF" "2"}}), 53},
    {"VFF2OnlyAt5", bytesOf(300, {{0, "v\xFF" "ABCv\xFF" "2"}}), 66},
    {"HaAgainLaterStillHa", bytesOf(300, {{0, "HA"}, {100, "HA"}}), 12},
    {"Byte80AlsoAt0", bytesOf(300, {{0, "\x80\x80" "B\x00"sv}}), 0},
    {"ZerosFirstAt0WithCpz", bytesOf(300, {{0, "\0\0\0\0"sv}}), 0, "DATA.CPZ"},
    {"CpzInLowerCase", bytesOf(300, {{0, "A\0\0\0"sv}}), 0, "DATA.cpz"},
    {"CpzBeyondTwelveCharacters", bytesOf(300, {{0, "A\0\0\0"sv}}), 0, "abcdefghijklm.CPZ"},
    {"Lh1WithLowerArx", bytesOf(300, {{2, "-lh1-"}}), 4, "DATA.arx"},
    {"LhaDashLAt3", bytesOf(300, {{3, "-lh5-"}}), 4},
    {"LhaDashLAt11", bytesOf(300, {{11, "-lh5-"}}), 4},
    {"LhaTk1", bytesOf(300, {{2, "-TK1-"}}), 4},
    {"LowerLbrInName", bytesOf(300, {}), 0, "lib.lbr/notes.txt"},
    {"ZipAfterStubOf5000", bytesOf(5000, {{0, exeHeader(10, 392)}}) + bytesOf(300, {{0, "PK\x03\x04"}}), 2},
    {"ArcAfterStub", bytesOf(512, {{0, exeHeader(2, 0)}}) + arcRecord("\x1A\x14") + bytesOf(50, {}), 17},
    {"Tail70Ending7B", bytesOf(300, {{2, "\x0F"}, {297, "\0\0{"sv}}), 0},
    {"Tail70Without0FAt2", bytesOf(300, {{297, "\0\0A"sv}}), 0},
    // A read-only file: the window rows still hold, the probe rows and the scan say no.
    {"ReadOnlyZip", bytesOf(300, {{0, "PK\x03\x04"}}), 2, "sample.dat", true},
    {"ReadOnlyUc2x", bytesOf(300, {{28, "UC2X"}}), 0, "sample.dat", true},
    {"ReadOnlyArc", arcRecord("\x1A\x14") + bytesOf(50, {}), 0, "sample.dat", true},
};

std::size_t openDescriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

class IdentifyFile : public ::testing::TestWithParam<KindCase> {};

TEST_P(IdentifyFile, GivesTheKindOfTheFirstRuleThatHolds) {
  const KindCase& c = GetParam();
  ScratchDirectory dir;
  const std::filesystem::path path = dir.file(c.name);
  std::filesystem::create_directories(path.parent_path());
  writeFile(path, c.bytes);
  if (c.readOnly) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_read,
                                 std::filesystem::perm_options::replace);
  }
  const std::size_t openBefore = openDescriptors();
  EXPECT_EQ(int{identifyFile(path)}, int{c.expected});
  EXPECT_EQ(openDescriptors(), openBefore) << "a file was left open";
}

std::string caseName(const ::testing::TestParamInfo<KindCase>& info) { return info.param.label; }

INSTANTIATE_TEST_SUITE_P(Kinds, IdentifyFile, ::testing::ValuesIn(KindCases), caseName);
INSTANTIATE_TEST_SUITE_P(Edges, IdentifyFile, ::testing::ValuesIn(EdgeCases), caseName);

TEST(IdentifyFileOn, NotAPlainFileIs255) {
  ScratchDirectory dir;
  writeFile(dir.file("zip"), bytesOf(300, {{0, "PK\x03\x04"}}));
  std::filesystem::create_directory(dir.file("sub"));
  std::filesystem::create_symlink(dir.file("zip"), dir.file("link"));
  std::filesystem::create_symlink(dir.file("gone"), dir.file("dangling"));
  EXPECT_EQ(identifyFile(dir.file("sub")), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("missing")), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("dangling")), NotPlainFile);
  EXPECT_EQ(identifyFile("/dev/null"), NotPlainFile);
  EXPECT_EQ(identifyFile(dir.file("link")), 2) << "a link to a file is that file";
}

TEST(IdentifyFileOn, AFifoIs255WithoutBlocking) {
  ScratchDirectory dir;
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int status = waitStatusOfChild([&] { return identifyFile(fifo); });
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "identifyFile blocked on the FIFO";
  EXPECT_EQ(WEXITSTATUS(status), NotPlainFile);
}

TEST(IdentifyFileOn, UsesOnlyTheFirst79CharactersOfThePath) {
  ScratchDirectory dir;
  // A name that brings the path to exactly 79 characters; the longer path
  // given to identifyFile names no file of its own.
  const std::string base = dir.path() + "/";
  ASSERT_LT(base.size(), 70u);
  const std::string cut = base + std::string(79 - base.size(), 'n');
  writeFile(cut, bytesOf(300, {{0, "PK\x03\x04"}}));
  EXPECT_EQ(identifyFile(cut + "-longer.txt"), 2);
  EXPECT_EQ(identifyFile(cut.substr(0, 78)), NotPlainFile);
}

TEST(IdentifyFileOn, AHugeFileIsNotMistakenForATinyOne) {
  // 4 GiB + 10 bytes: a size wrapped to 32 bits would say 10 bytes, too few
  // for a window, and the ZIP signature would go unseen.
  ScratchDirectory dir;
  const std::string path = dir.file("huge.zip");
  writeFile(path, bytesOf(300, {{0, "PK\x03\x04"}}));
  std::filesystem::resize_file(path, (std::uint64_t{1} << 32) + 10);  // sparse
  EXPECT_EQ(identifyFile(path), 2);
}

}  // namespace
}  // namespace identify
