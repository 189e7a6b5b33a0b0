// Files made by real archivers, compressors, image and audio encoders and
// package builders are recognised as their formats, and containers that a
// tool filled with stored data are not. A tool that is not installed (or
// cannot make the file) skips its case with a message; scripts/run-tests
// installs the Debian packages.
#include "identify/identify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "test_support/child_process.h"
#include "test_support/files.h"

namespace identify {
namespace {

using test_support::RunOptions;
using test_support::runProgram;
using test_support::ScratchDirectory;
using test_support::writeFile;

// One command and the kind its product must be identified as. The first word of command and of
// feed is the program, looked up in PATH, and the rest are its arguments. The last two fields
// default to empty, so that simple rows can leave them out.
struct ToolCase {
  // Also the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* label;
  std::vector<std::string> command;  // run in a directory that holds "data.txt",
                                     // "sound.wav" and "image.ppm"
  std::string made;                  // the file it makes there; empty: its standard output
  ArchiveKind expected;
  std::vector<std::string> feed{};   // a command whose output is the standard input
  // For a shell command the program looked up is only "sh", which says nothing about the tools
  // inside the script, so these are looked up separately.
  std::vector<std::string> needs{};  // the tools a shell command runs
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ToolCase. Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const ToolCase& c, std::ostream* out) { *out << c.label; }

// Builds out.deb from a package tree holding data.txt, with dpkg-deb's
// `options`.
std::string debianPackage(const std::string& options) {
  // The steps are joined by && so that a failing one ends the script with its own status, which
  // makes the test skip. The options land in front of -b: an empty string leaves dpkg-deb its
  // default compression, while "-Znone" stores the members uncompressed and turns the expected
  // result into NoKnownFormat.
  return "mkdir -p pkg/DEBIAN pkg/usr/share/sample && cp data.txt pkg/usr/share/sample/ && "
         "printf 'Package: sample\\nVersion: 1.0\\nArchitecture: all\\nMaintainer: Sample <sample@example.org>\\n"
         "Description: sample\\n' >pkg/DEBIAN/control && dpkg-deb --root-owner-group " +
         options + " -b pkg out.deb";
}

// Builds out.rpm holding data.txt, with every build directory under top/.
const std::string RpmPackage =
    "printf '%s\\n' 'Name: sample' 'Version: 1.0' 'Release: 1' 'Summary: sample' 'License: none' "
    "'BuildArch: noarch' '%description' 'sample' '%install' 'mkdir -p %{buildroot}/usr/share/sample' "
    "'cp %{_topdir}/../data.txt %{buildroot}/usr/share/sample/' '%files' '/usr/share/sample/data.txt' "
    ">sample.recipe && rpmbuild -bb --quiet --define \"_topdir $PWD/top\" sample.recipe && "
    "cp top/RPMS/noarch/sample-1.0-1.noarch.rpm out.rpm";

// Builds a zip-based document: the media type stored first as "mimetype",
// then the content.
std::string zipDocument(const std::string& mediaType, const std::string& name) {
  // The first zip call creates the archive with mimetype alone, stored by -0, and the second adds
  // the rest; in one call the media type would be compressed or its place would depend on the
  // argument order. The media type becomes a printf format inside single quotes, so it must
  // contain no percent sign, backslash or single quote.
  return "printf '" + mediaType +
         "' >mimetype && mkdir META-INF && echo '<container/>' >META-INF/container.xml && " + "zip -q -X -0 " +
         name + " mimetype && zip -q -X " + name + " META-INF/container.xml data.txt";
}

// The Rpm row copies RpmPackage while the table is initialised, so that constant must stay defined
// above it: objects in one source file are initialised in the order of their definitions. Some
// rows share a kind on purpose, as gzip with a stored name and compress with 16 bits do, while
// gzip -n and compress -b12 lead to other kinds.
const ToolCase ToolCases[] = {
    {"Zip", {"zip", "-q", "out.zip", "data.txt"}, "out.zip", kind::Zip},
    {"GzipWithName", {"gzip", "-c", "data.txt"}, "", kind::GzipWithNameOrCompress16Bit},
    {"GzipWithoutName", {"gzip", "-c", "-n", "data.txt"}, "", kind::Gzip},
    {"Compress16Bit", {"compress", "-b16", "-c", "data.txt"}, "", kind::GzipWithNameOrCompress16Bit},
    {"Arj", {"arj", "a", "-y", "out.arj", "data.txt"}, "out.arj", kind::Arj},
    {"Arc", {"arc", "a", "out.arc", "data.txt"}, "out.arc", kind::Arc},
    {"Lha", {"lha", "a", "out.lzh", "data.txt"}, "out.lzh", kind::Lha},
    {"Gif", {"ppmtogif"}, "", kind::Gif, {"ppmmake", "red", "16", "16"}},
    {"Jpeg", {"pnmtojpeg"}, "", kind::JpegJfif, {"ppmmake", "red", "16", "16"}},
    // The later formats.
    {"Xz", {"xz", "-c", "data.txt"}, "", kind::Xz},
    {"Lzma", {"xz", "--format=lzma", "-c", "data.txt"}, "", kind::Lzma},
    {"Bzip2", {"bzip2", "-c", "data.txt"}, "", kind::Bzip2},
    {"Zstd", {"zstd", "-q", "-c", "data.txt"}, "", kind::Zstd},
    {"ZstdSkippableFrameFirst", {"pzstd", "-q", "-c", "data.txt"}, "", kind::SkippableFrame},
    {"Lz4", {"lz4", "-q", "-c", "data.txt"}, "", kind::Lz4},
    {"Lz4Legacy", {"lz4", "-l", "-q", "-c", "data.txt"}, "", kind::Lz4Legacy},
    {"Lzip", {"lzip", "-c", "data.txt"}, "", kind::Lzip},
    {"Lzop", {"lzop", "-c", "data.txt"}, "", kind::Lzop},
    {"Compress12Bit", {"compress", "-b12", "-c", "data.txt"}, "", kind::Compress},
    {"SevenZip", {"7z", "a", "-bd", "out.7z", "data.txt"}, "out.7z", kind::SevenZip},
    {"CabinetMszip", {"gcab", "-c", "-z", "out.cab", "data.txt"}, "out.cab", kind::Cabinet},
    {"Png", {"pnmtopng", "image.ppm"}, "", kind::Png},
    {"WebpLossy", {"cwebp", "-quiet", "image.ppm", "-o", "out.webp"}, "out.webp", kind::Webp},
    {"WebpLossless", {"cwebp", "-quiet", "-lossless", "image.ppm", "-o", "out.webp"}, "out.webp", kind::Webp},
    {"Jpeg2000", {"opj_compress", "-i", "image.ppm", "-o", "out.jp2"}, "out.jp2", kind::Jpeg2000},
    {"Jpeg2000Codestream",
     {"opj_compress", "-i", "image.ppm", "-o", "out.j2k"},
     "out.j2k",
     kind::Jpeg2000Codestream},
    {"OggVorbis", {"oggenc", "-Q", "-o", "out.ogg", "sound.wav"}, "out.ogg", kind::Ogg},
    {"Flac", {"flac", "-s", "-o", "out.flac", "sound.wav"}, "out.flac", kind::Flac},
    {"Mp3WithId3Tag",
     {"lame", "--silent", "--id3v2-only", "--tt", "Sample", "sound.wav", "out.mp3"},
     "out.mp3",
     kind::Id3Tagged},
    {"Mp3", {"lame", "--silent", "sound.wav", "out.mp3"}, "out.mp3", kind::MpegAudio},
    {"Mp3WithoutInfoFrame", {"lame", "--silent", "-t", "sound.wav", "out.mp3"}, "out.mp3", kind::MpegAudio},
    {"DebianPackage", {"sh", "-c", debianPackage("")}, "out.deb", kind::DebianPackage, {}, {"dpkg-deb"}},
    {"DebianPackageGzip", {"sh", "-c", debianPackage("-Zgzip")}, "out.deb", kind::DebianPackage, {}, {"dpkg-deb"}},
    {"ArOfCompressedFiles",
     {"sh", "-c", "xz -c data.txt >data.txt.xz && ar rc out.a data.txt.xz"},
     "out.a",
     kind::ArWithCompressedMember,
     {},
     {"xz", "ar"}},
    {"ArWithLongNames",
     {"sh", "-c", "xz -c data.txt >a-rather-long-member-name.xz && ar rc out.a a-rather-long-member-name.xz"},
     "out.a",
     kind::ArWithCompressedMember,
     {},
     {"xz", "ar"}},
    {"Rpm", {"sh", "-c", RpmPackage}, "out.rpm", kind::Rpm, {}, {"rpmbuild"}},
    {"Squashfs",
     {"sh", "-c", "mkdir tree && cp data.txt tree/ && mksquashfs tree out.sqsh -quiet -noappend"},
     "out.sqsh",
     kind::Squashfs,
     {},
     {"mksquashfs"}},
    {"SquashfsZstd",
     {"sh", "-c", "mkdir tree && cp data.txt tree/ && mksquashfs tree out.sqsh -quiet -noappend -comp zstd"},
     "out.sqsh",
     kind::Squashfs,
     {},
     {"mksquashfs"}},
    // Zip-based documents: the ZIP row takes them, no later row is needed.
    {"OpenDocument",
     {"sh", "-c", zipDocument("application/vnd.oasis.opendocument.text", "out.odt")},
     "out.odt",
     kind::Zip,
     {},
     {"zip"}},
    {"Epub", {"sh", "-c", zipDocument("application/epub+zip", "out.epub")}, "out.epub", kind::Zip, {}, {"zip"}},
    {"OfficeOpenXml",
     {"sh", "-c",
      "mkdir word && cp data.txt word/document.xml && echo '<Types/>' >'[Content_Types].xml' && "
      "zip -q -X out.docx '[Content_Types].xml' word/document.xml"},
     "out.docx",
     kind::Zip,
     {},
     {"zip"}},
    {"Jar", {"fastjar", "cf", "out.jar", "data.txt"}, "out.jar", kind::Zip},
    // Containers whose data is stored: LZW still shrinks them, so no rule
    // may take them.
    {"CabinetStored", {"gcab", "-c", "out.cab", "data.txt"}, "out.cab", NoKnownFormat},
    {"SquashfsUncompressedData",
     {"sh", "-c", "mkdir tree && cp data.txt tree/ && mksquashfs tree out.sqsh -quiet -noappend -noD"},
     "out.sqsh",
     NoKnownFormat,
     {},
     {"mksquashfs"}},
    {"DebianPackageUncompressed",
     {"sh", "-c", debianPackage("-Znone")},
     "out.deb",
     NoKnownFormat,
     {},
     {"dpkg-deb"}},
    {"ArOfText", {"ar", "rc", "out.a", "data.txt"}, "out.a", NoKnownFormat},
    {"Tar", {"tar", "cf", "out.tar", "data.txt"}, "out.tar", NoKnownFormat},
    {"Wave", {"cp", "sound.wav", "out.wav"}, "out.wav", NoKnownFormat},
};

// The tool's full path from PATH, or empty.
std::string findTool(const std::string& name) {
  // getenv returns null when PATH is not set, and a stringstream cannot be built from that, so two
  // usual directories stand in.
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    namespace fs = std::filesystem;
    const fs::path candidate = fs::path(dir) / name;
    std::error_code error;
    // With the error_code argument a missing candidate gives a status that is no regular file,
    // where the other overload could throw. Symbolic links are followed, so a tool installed as a
    // link counts.
    const fs::file_status status = fs::status(candidate, error);
    constexpr fs::perms Executable = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    // One execute bit of the three is enough, and the first match in PATH order wins, much as in a
    // shell. The regular-file test keeps out directories, which usually carry execute bits too.
    if (fs::is_regular_file(status) && (status.permissions() & Executable) != fs::perms::none) {
      return candidate.string();
    }
  }
  return {};
}

// Half a second of a 16-bit mono tone at 22050 Hz, as a WAVE file.
std::string sampleSound() {
  constexpr std::uint32_t Rate = 22050;
  constexpr std::uint32_t Samples = Rate / 2;
  // Writes the low bytes of a value in little-endian order, as WAVE wants them: word(22050, 4)
  // gives 22 56 00 00, since 22050 is 0x5622.
  const auto word = [](std::size_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  std::string data;
  for (std::uint32_t i = 0; i < Samples; ++i) {
    // The sine goes through a signed type first because converting a negative double straight to
    // an unsigned one is undefined. The peak of 8000 fits 16 bits, and a step of 0.06 radians per
    // sample makes a tone of about 211 Hz.
    data += word(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 0.06))), 2);
  }
  // 36 is what follows the RIFF size field besides the samples: 4 bytes of "WAVE", 24 of the
  // format chunk and 8 of the data chunk's header. With 11025 samples of two bytes the data is
  // 22050 bytes and the field holds 22086. The format fields say PCM, one channel, the rate, 44100
  // bytes a second, two bytes per sample and 16 bits.
  return "RIFF" + word(36 + data.size(), 4) + "WAVEfmt " + word(16, 4) + word(1, 2) + word(1, 2) + word(Rate, 4) +
         word(Rate * 2, 4) + word(2, 2) + word(16, 2) + "data" + word(data.size(), 4) + data;
}

// A 64 by 64 colour gradient as a binary PPM.
std::string sampleImage() {
  std::string image = "P6\n64 64\n255\n";
  for (int y = 0; y < 64; ++y) {
    // Red grows with x and green with y, up to 63 * 4 = 252, which stays within the declared
    // maximum of 255; blue is constant. The braces build a string of exactly these three
    // characters, so a 00 byte is kept.
    for (int x = 0; x < 64; ++x) image += std::string{static_cast<char>(x * 4), static_cast<char>(y * 4), '\x80'};
  }
  return image;
}

std::string sampleText() {
  std::string text;
  // About 57 kB of nearly equal lines, which any of the compressors can shrink well, so that none
  // has cause to store the text as it is.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the sample text\n";
  return text;
}

// Carries only the parameter. The working directory is local to the test body, so each case starts
// in a fresh one and a plain mkdir in a script cannot meet a leftover directory.
class MadeByTool : public ::testing::TestWithParam<ToolCase> {};

TEST_P(MadeByTool, IsRecognisedAsItsFormat) {
  const ToolCase& c = GetParam();
  ScratchDirectory dir;
  writeFile(dir.file("data.txt"), sampleText());
  writeFile(dir.file("sound.wav"), sampleSound());
  writeFile(dir.file("image.ppm"), sampleImage());
  for (const std::string& needed : c.needs) {
    // GTEST_SKIP returns from the test body, so nothing below runs for a case whose tool is
    // missing.
    if (findTool(needed).empty()) GTEST_SKIP() << needed << " is not installed";
  }

  RunOptions options;
  options.directory = dir.path();
  options.inputFromDevNull = true;
  if (!c.feed.empty()) {
    const std::string feeder = findTool(c.feed[0]);
    if (feeder.empty()) GTEST_SKIP() << c.feed[0] << " is not installed";
    // The feeder runs before options.input is set, in the same directory, and only its output is
    // passed on. Should it fail, the case is skipped, as the tool would be given incomplete input.
    const auto fed = runProgram(feeder, {c.feed.begin() + 1, c.feed.end()}, options);
    if (fed.status != 0) GTEST_SKIP() << c.feed[0] << " failed: " << fed.errors;
    options.input = fed.output;
    options.inputFromDevNull = false;
  }
  const std::string tool = findTool(c.command[0]);
  if (tool.empty()) GTEST_SKIP() << c.command[0] << " is not installed";
  const auto run = runProgram(tool, {c.command.begin() + 1, c.command.end()}, options);
  const std::string made = dir.file(c.made.empty() ? "out.bin" : c.made);
  // Output is saved even after a failed run; the check that follows sorts that out by the status,
  // and empty output by the size of 0.
  if (c.made.empty()) writeFile(made, run.output);
  // The order matters: file_size throws for a missing file, so exists has to be asked first.
  if (run.status != 0 || !std::filesystem::exists(made) || std::filesystem::file_size(made) == 0) {
    GTEST_SKIP() << c.command[0] << " could not make the file (status " << run.status << "): " << run.errors;
  }
  // Both sides become int so that a failure prints them as numbers; the braces would refuse a
  // conversion that loses values.
  EXPECT_EQ(int{identifyFile(made)}, int{c.expected});
}

// The lambda names each case by its label in place of an index, giving names such as
// Tools/MadeByTool.IsRecognisedAsItsFormat/Zip that a test filter can select.
INSTANTIATE_TEST_SUITE_P(Tools, MadeByTool, ::testing::ValuesIn(ToolCases),
                         [](const auto& paramInfo) { return std::string(paramInfo.param.label); });

}  // namespace
}  // namespace identify
