// quox end to end, run as a script would run it: no terminal, the passwords
// and answers on standard input (a line feed is Enter). Each test works in a
// scratch directory of its own, since the working files have fixed names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

#include "console/console.h"
#include "container/container_format.h"
#include "container/crc32c.h"
#include "container/header.h"
#include "container/scrambler.h"
#include "lzw/codec_files.h"
#include "lzw/sampling.h"
#include "quox/pipeline_files.h"
#include "quox/run_state.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "tests/fault_injection.h"

namespace {

// The unfinished target's name starts so (".quox-" and a unique part).
constexpr char UnfinishedTarget[] = ".quox-";

using test_support::fileExists;
using test_support::randomBytes;
using test_support::readFile;
using test_support::RunResult;
using test_support::ScratchDirectory;
using test_support::SmallAlphabet;
using test_support::withZipStart;
using test_support::writeFile;
using tests::Fault;

std::string text(std::size_t size) {
  return test_support::repeated("Der Quelltext wird komprimiert, bevor er verschlüsselt wird. ", size);
}

// Stored unchanged.
std::string archive(std::size_t size) { return withZipStart(randomBytes(size, 7)); }

// The offset of the first byte in which `a` and `b` differ, or the shorter
// length; for comparisons whose bytes are too many to print.
std::string firstDifference(const std::string& a, const std::string& b) {
  const auto [at, _] =
      std::mismatch(a.begin(), a.begin() + static_cast<long>(std::min(a.size(), b.size())), b.begin());
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
         std::to_string(at - a.begin());
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class Pipeline : public ::testing::Test {
 protected:
  // With a fault, the run fails one file operation (tests/fault_injection.h).
  RunResult quox(const std::vector<std::string>& args, const std::string& input,
                 const std::optional<Fault>& fault = std::nullopt) {
    std::vector<std::string> environment;
    if (fault) environment = tests::faultEnvironment(faultLog_.file("fault.log"), fault);
    noteBeforeRun(args);
    return test_support::runProgram(QUOX_BINARY, args,
                                    {.directory = dir_.path(), .input = input, .environment = environment});
  }
  RunResult encode(const std::string& source, const std::string& target, int depth, const std::string& password,
                   const std::string& answers = "", const std::optional<Fault>& fault = std::nullopt) {
    return quox({source, target, "cod", std::to_string(depth)}, password + "\n" + password + "\n" + answers,
                fault);
  }
  RunResult decode(const std::string& source, const std::string& target, const std::string& password) {
    return quox({source, target, "dec"}, password + "\n");
  }
  // True when the last run with a fault made it.
  bool faultMade() const { return tests::readFaultReport(faultLog_.file("fault.log")).injected; }
  std::string at(const std::string& name) const { return dir_.file(name); }
  // Before a run in the directory with `args`: what stands there now is the
  // test's or an earlier run's, and the run may add its target (the first
  // part of its path).
  void noteBeforeRun(const std::vector<std::string>& args) {
    for (std::string& name : test_support::leftBehind(dir_.path(), kept_)) keep(std::move(name));
    if (args.size() >= 2) keep(args[1].substr(0, args[1].find('/')));
  }
  void keep(std::string name) {
    if (std::find(kept_.begin(), kept_.end(), name) == kept_.end()) kept_.push_back(std::move(name));
  }
  // No working file and no unfinished target (".quox-" and a unique part):
  // nothing in the directory but what stood there before a run and the
  // runs' targets; and none of those under a working or unfinished name,
  // which a run removes whoever made it.
  void expectNoWorkingFiles() const {
    std::vector<std::string> kept = kept_;
    std::erase_if(kept, [](const std::string& name) {
      return name.rfind(UnfinishedTarget, 0) == 0 ||
             std::find(std::begin(quox::WorkingFileNames), std::end(quox::WorkingFileNames), name) !=
                 std::end(quox::WorkingFileNames);
    });
    EXPECT_EQ(test_support::leftBehind(dir_.path(), kept), std::vector<std::string>{}) << "left behind";
  }
  ScratchDirectory dir_;
  ScratchDirectory faultLog_;
  std::vector<std::string> kept_;  // see noteBeforeRun
};

struct RoundTrip {
  const char* name;
  std::string contents;
  int depth;
  std::string password;
};

void PrintTo(const RoundTrip& c, std::ostream* out) { *out << c.name; }

class PipelineRoundTrip : public Pipeline, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(PipelineRoundTrip, DecodingGivesBackTheSource) {
  const RoundTrip& c = GetParam();
  writeFile(at("source"), c.contents);
  const RunResult encoded = encode("source", "encoded", c.depth, c.password);
  ASSERT_EQ(encoded.status, 0) << encoded.errors;
  // Without a terminal the console's texts go to standard error, lines
  // ending in a line feed; standard output stays empty.
  EXPECT_NE(encoded.errors.find("Bitte warten ...\n"), std::string::npos);
  EXPECT_EQ(encoded.output, "");
  expectNoWorkingFiles();
  EXPECT_EQ(readFile(at("encoded")).substr(0, 10), "0000000000");
  if (c.contents.size() >= 16) {  // the payload is not readable in the encoded file
    EXPECT_EQ(readFile(at("encoded")).find(c.contents.substr(0, 16)), std::string::npos);
  }

  const RunResult decoded = decode("encoded", "decoded", c.password);
  ASSERT_EQ(decoded.status, 0) << decoded.errors;
  EXPECT_EQ(decoded.output, "");
  EXPECT_EQ(readFile(at("decoded")), c.contents);
  expectNoWorkingFiles();
}

const std::string LongPassword(255, 'p');

INSTANTIATE_TEST_SUITE_P(
    Sources, PipelineRoundTrip,
    ::testing::Values(RoundTrip{"EmptyText", "", 5, "geheim"}, RoundTrip{"OneByte", "x", 1, "geheim"},
                      RoundTrip{"TextDepthOne", text(5000), 1, "geheim"},
                      RoundTrip{"TextDepthAbovePassword", text(100000), 7, "abc"},
                      RoundTrip{"TextEmptyPassword", text(3000), 3750, ""},
                      RoundTrip{"TextLongPassword", text(45000), 3750, LongPassword},
                      RoundTrip{"TextHighBytesPassword", text(2000), 12, "\x81\x84\x94\xE1\x01"},
                      RoundTrip{"RandomBytes", randomBytes(90001, 1), 3333, "zufall"},
                      RoundTrip{"StoredEmpty", archive(0), 5, "pw"},
                      // The block edges of earlier builds, whose blocks were 40000 bytes.
                      RoundTrip{"StoredOneEarlierBlock", archive(40000), 3750, "pw"},
                      RoundTrip{"StoredEarlierBlockAndOne", archive(40001), 3750, "pw"},
                      RoundTrip{"StoredTwoEarlierBlocks", archive(80000), 3333, "pw"},
                      RoundTrip{"StoredOneBlock", archive(container::DataBlockSize), 3750, "pw"},
                      RoundTrip{"StoredBlockAndOne", archive(container::DataBlockSize + 1), 3750, "pw"},
                      RoundTrip{"StoredTwoBlocks", archive(2 * container::DataBlockSize), 3333, "pw"},
                      RoundTrip{"StoredDepthOne", archive(12345), 1, "pw"}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

TEST_F(Pipeline, ArchiveIsStoredAndTextIsCompressed) {
  writeFile(at("archive"), archive(50000));
  writeFile(at("text"), text(50000));
  ASSERT_EQ(encode("archive", "archive.qox", 100, "pw").status, 0);
  ASSERT_EQ(encode("text", "text.qox", 100, "pw").status, 0);
  const std::size_t header = 2 + 56 + 2 * 100;
  EXPECT_EQ(readFile(at("archive.qox")).size(), header + 50000);
  EXPECT_LT(readFile(at("text.qox")).size(), header + 50000 / 4);
}

// A file written by an earlier build must stay readable: with a key depth
// not above the password length no key byte is random, so the whole file is
// fixed by the format (layout, header masks, scrambler, codec, cipher).
TEST_F(Pipeline, FilesOfEarlierBuildsStayReadable) {
  const std::string brief = "Hallo, Welt! Hallo, Welt!\n";
  // Written before the payload check: the filler holds spaces.
  const std::string withoutCheck = fromHex(
      "30303030303030303030b9aaa2a7a1ea515e53e0e1e2e3ae5f5754569f5b5a4c95969790ff5958445a474c"
      "9899fafbe674e6e7e0afb2838c8deeefe89571707c727d7c787eb2ce5954690be8cdd3de970a3a2ddbd246"
      "8e4cd6d9b46628aaae");
  // The same with the payload check: the CRC in four filler bytes, 'K' in the last.
  const std::string withPayloadCheck = fromHex(
      "30303030303030303030b9aaa2a7a1ea515e53e0e1e2e3ae5f5754569f5b5a4c95969790ff5958445a474c"
      "8c3bfafbe674e6e7e0afb2e9ac8deeefe89571707c727d7c787e45ce5954690be8cdd3de970a3a2ddbd246"
      "8e4cd6d9b46628aaae");
  // As written today: the check over the PackFlag and the payload, 'P' in the last.
  const std::string withCheck = fromHex(
      "30303030303030303030b9aaa2a7a1ea515e53e0e1e2e3ae5f5754569f5b5a4c95969790ff5958445a474c"
      "1751fafbe674e6e7e0afb2cc1d8deeefe89571707c727d7c787e42ce5954690be8cdd3de970a3a2ddbd246"
      "8e4cd6d9b46628aaae");
  for (const std::string* stored : {&withoutCheck, &withPayloadCheck, &withCheck}) {
    writeFile(at("brief.qox"), *stored);
    ASSERT_EQ(decode("brief.qox", "decoded", "geheim").status, 0);
    EXPECT_EQ(readFile(at("decoded")), brief);
    ::unlink(at("decoded").c_str());
  }

  writeFile(at("brief.txt"), brief);
  ASSERT_EQ(encode("brief.txt", "again.qox", 4, "geheim").status, 0);
  // The header names the command line's names, so they are the same here.
  std::string again = readFile(at("again.qox"));
  ASSERT_EQ(again.size(), withCheck.size());
  EXPECT_EQ(again.substr(0, 23), withCheck.substr(0, 23));  // signature and source name
  EXPECT_EQ(again.substr(36), withCheck.substr(36));        // all after the target name
}

// A password piped as UTF-8 is taken as the terminal takes it: "grün" is
// stored as code page 437, as when it is typed. Kept in
// tests/fixtures/piped_password, written from a pipe with "grün" in UTF-8:
// code_page_437.qox by this build, utf8_bytes.qox by a build that stored the
// pipe's bytes as they came. Both open with that password from a pipe, and
// only with it; the key depths are not above the passwords' lengths, so
// every key byte is the password's and each file is fixed.
TEST_F(Pipeline, APipedUtf8PasswordOpensFilesWrittenEitherWay) {
  const std::string fixtures = std::string(QUOX_FIXTURES) + "/piped_password/";
  const std::string brief = "Hallo, Welt! Grüße aus der Pipe.\n";
  const std::string utf8 = "gr\xc3\xbcn";
  struct Case {
    const char* file;
    std::string password;
    bool opens;
  };
  const Case cases[] = {
      {"code_page_437.qox", utf8, true},    {"code_page_437.qox", "gr\x81n", true},
      {"code_page_437.qox", "grun", false}, {"code_page_437.qox", "gr\xc3\xbc", false},
      {"utf8_bytes.qox", utf8, true},       {"utf8_bytes.qox", "gr\x81n", false},
      {"utf8_bytes.qox", "grun", false},    {"utf8_bytes.qox", "gr\xc3\xbcn!", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " with " + c.password);
    writeFile(at("brief.qox"), readFile(fixtures + c.file));
    const RunResult result = decode("brief.qox", "decoded", c.password);
    if (c.opens) {
      EXPECT_EQ(result.status, 0) << result.errors;
      EXPECT_EQ(readFile(at("decoded")), brief);
    } else {
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.errors.find("Falsches Passwort\n"), std::string::npos) << result.errors;
      EXPECT_FALSE(fileExists(at("decoded")));
    }
    ::unlink(at("decoded").c_str());
  }

  // Encoding the source again the same way writes the same file.
  ASSERT_EQ(::unlink(at("brief.qox").c_str()), 0);
  writeFile(at("brief.txt"), brief);
  ASSERT_EQ(encode("brief.txt", "brief.qox", 4, utf8).status, 0);
  EXPECT_EQ(readFile(at("brief.qox")), readFile(fixtures + "code_page_437.qox"));
}

// The sources of the fixed files below: letters of a small alphabet, after
// a zip archive's first bytes when stored; a compressed payload of about
// 0.6 bytes a letter.
std::string fixedKeySource(bool stored, std::size_t size) {
  const std::string letters = randomBytes(size, stored ? 21 : 22, SmallAlphabet);
  return stored ? withZipStart(letters) : letters;
}

// Larger files kept in tests/fixtures: payloads of more than a megabyte,
// stored and compressed, which span many blocks of the earlier builds'
// 40000 bytes and at least two of today's. In fixed_key, as an earlier build
// with blocks of 40000 bytes wrote them, without a check; in
// fixed_key_checked, as today's build writes them, with the check over the
// PackFlag and the payload. The password is longer than the key depth, so
// every key byte is the password's and the whole file is fixed. Each decodes
// to its source, and encoding the source again under the same names gives
// today's file byte for byte.
// The files were written from a pipe that gave the password's "ä" as its
// UTF-8 bytes C3 A4, which the header kept as they came; today a pipe's
// UTF-8 becomes code page 437, so those bytes are written again from the
// UTF-8 of the characters that are C3 and A4 in code page 437, "├ñ".
TEST_F(Pipeline, LargeFilesOfEarlierBuildsStayReadable) {
  const std::string password = "Ein Passwort, das länger ist als die Tiefe";
  const std::string writesTheSameBytes = "Ein Passwort, das l\u251c\u00f1nger ist als die Tiefe";
  const int depth = 37;
  ASSERT_GT(password.size(), static_cast<std::size_t>(depth));
  struct Fixture {
    const char* source;
    const char* encoded;
    bool stored;
    std::size_t size;
  };
  for (const Fixture& f :
       {Fixture{"stored.zip", "stored.qox", true, 1100000}, Fixture{"text.txt", "text.qox", false, 1800000}}) {
    SCOPED_TRACE(f.encoded);
    const std::string contents = fixedKeySource(f.stored, f.size);
    for (const char* kept : {"/fixed_key/", "/fixed_key_checked/"}) {
      SCOPED_TRACE(kept);
      const std::string encoded = readFile(std::string(QUOX_FIXTURES) + kept + f.encoded);
      ASSERT_GT(encoded.size(), container::DataBlockSize + container::HeaderBufferSize);
      writeFile(at(f.encoded), encoded);
      ASSERT_EQ(decode(f.encoded, "decoded", password).status, 0);
      const std::string decoded = readFile(at("decoded"));
      EXPECT_TRUE(decoded == contents) << firstDifference(decoded, contents);
      ASSERT_EQ(::unlink(at(f.encoded).c_str()), 0);
    }

    writeFile(at(f.source), contents);
    ASSERT_EQ(encode(f.source, f.encoded, depth, writesTheSameBytes).status, 0);
    const std::string expected = readFile(std::string(QUOX_FIXTURES) + "/fixed_key_checked/" + f.encoded);
    const std::string again = readFile(at(f.encoded));
    EXPECT_TRUE(again == expected) << firstDifference(again, expected);
    expectNoWorkingFiles();
  }
}

// The decoder splits an encoded file after its first block, strips the
// header from that block and joins the rest to it: files that end just
// before, at and after the edge of a block, the first block then the whole
// file or all but one byte of it.
TEST_F(Pipeline, EncodedFilesEndingAtABlockEdgeDecode) {
  const int depth = 3750;
  writeFile(at("source"), archive(100));
  ASSERT_EQ(encode("source", "encoded", depth, "pw").status, 0);
  const std::size_t header = readFile(at("encoded")).size() - 100;
  constexpr std::size_t Block = container::DataBlockSize;
  for (const std::size_t size : {Block - 1, Block, Block + 1, 2 * Block}) {
    SCOPED_TRACE(size);
    const std::string contents = archive(size - header);
    writeFile(at("source"), contents);
    ASSERT_EQ(::unlink(at("encoded").c_str()), 0);
    ASSERT_EQ(encode("source", "encoded", depth, "pw").status, 0);
    ASSERT_EQ(readFile(at("encoded")).size(), size);
    ASSERT_EQ(decode("encoded", "decoded", "pw").status, 0);
    EXPECT_TRUE(readFile(at("decoded")) == contents);
    expectNoWorkingFiles();
  }
}

TEST_F(Pipeline, FreshKeyBytesMakeEveryEncodingDifferent) {
  writeFile(at("source"), text(1000));
  ASSERT_EQ(encode("source", "one", 50, "pw").status, 0);
  ASSERT_EQ(encode("source", "two", 50, "pw").status, 0);
  EXPECT_NE(readFile(at("one")), readFile(at("two")));
}

TEST_F(Pipeline, EncodingAndDecodingOntoTheSameName) {
  const std::string contents = text(70000);
  writeFile(at("file"), contents);
  ASSERT_EQ(encode("file", "file", 20, "pw", "j").status, 0);
  EXPECT_EQ(readFile(at("file")).substr(0, 10), "0000000000");
  ASSERT_EQ(decode("file", "file", "pw").status, 0);
  EXPECT_EQ(readFile(at("file")), contents);
  expectNoWorkingFiles();
}

TEST_F(Pipeline, ReadOnlySourcesAreEncodedAndDecodedUnchanged) {
  const std::string contents = text(3000);
  writeFile(at("source"), contents);
  ASSERT_EQ(::chmod(at("source").c_str(), 0444), 0);
  ASSERT_EQ(encode("source", "encoded", 9, "pw").status, 0);
  EXPECT_EQ(readFile(at("source")), contents);
  ASSERT_EQ(::chmod(at("encoded").c_str(), 0444), 0);
  const std::string encoded = readFile(at("encoded"));
  ASSERT_EQ(decode("encoded", "decoded", "pw").status, 0);
  EXPECT_EQ(readFile(at("decoded")), contents);
  EXPECT_EQ(readFile(at("encoded")), encoded);
}

struct FileMode {
  mode_t mode;
  timespec modified;
};

FileMode modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_mode & 07777, st.st_mtim};
}

void setModeAndTime(const std::string& path, mode_t mode, time_t modified) {
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  const timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The finished target takes the source's permission bits and modification
// time, whatever the umask: nothing becomes readable that was not, and an
// in-place round trip leaves the file as it was.
TEST_F(Pipeline, TargetsTakeTheModeAndTimeOfTheSource) {
  const time_t lastYear = 1735689600;  // 2025-01-01
  for (const mode_t mode : std::initializer_list<mode_t>{0600, 0640, 0755, 06755}) {
    for (const bool stored : {false, true}) {
      SCOPED_TRACE(std::to_string(mode) + (stored ? " stored" : " compressed"));
      const std::string contents = stored ? archive(3000) : text(3000);
      writeFile(at("source"), contents);
      setModeAndTime(at("source"), mode, lastYear);
      const mode_t expected = mode & 0777;  // never set-user-ID, set-group-ID or sticky

      ASSERT_EQ(encode("source", "encoded", 9, "pw").status, 0);
      EXPECT_EQ(modeOf(at("encoded")).mode, expected);
      EXPECT_EQ(modeOf(at("encoded")).modified.tv_sec, lastYear);
      ASSERT_EQ(decode("encoded", "decoded", "pw").status, 0);
      EXPECT_EQ(modeOf(at("decoded")).mode, expected);
      EXPECT_EQ(modeOf(at("decoded")).modified.tv_sec, lastYear);

      writeFile(at("inplace"), contents);
      setModeAndTime(at("inplace"), expected, lastYear);
      ASSERT_EQ(encode("inplace", "inplace", 9, "pw", "j").status, 0);
      EXPECT_EQ(modeOf(at("inplace")).mode, expected);
      ASSERT_EQ(decode("inplace", "inplace", "pw").status, 0);
      EXPECT_EQ(readFile(at("inplace")), contents);
      EXPECT_EQ(modeOf(at("inplace")).mode, expected);
      EXPECT_EQ(modeOf(at("inplace")).modified.tv_sec, lastYear);
      for (const char* name : {"source", "encoded", "decoded", "inplace"}) ::unlink(at(name).c_str());
    }
  }
}

// A target that is a symbolic link is replaced where the link points; the
// link stays a link, also a relative one into another directory.
TEST_F(Pipeline, LinkedTargetIsReplacedWhereTheLinkPoints) {
  ASSERT_EQ(::mkdir(at("real").c_str(), 0755), 0);
  writeFile(at("real/data"), "old contents");
  ASSERT_EQ(::symlink("real/data", at("link").c_str()), 0);
  writeFile(at("source"), text(5000));
  ASSERT_EQ(encode("source", "link", 11, "pw", "j").status, 0);
  struct stat st {};
  ASSERT_EQ(::lstat(at("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(at("real/data")).substr(0, 10), "0000000000");

  ASSERT_EQ(decode("link", "link", "pw").status, 0);
  ASSERT_EQ(::lstat(at("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(at("real/data")), text(5000));
  EXPECT_EQ(test_support::leftBehind(at("real"), {"data"}), std::vector<std::string>{});
  expectNoWorkingFiles();
}

TEST_F(Pipeline, OverwriteQuestion) {
  writeFile(at("source"), text(500));
  struct Case {
    std::string answers;
    int questions;
    bool overwritten;
  };
  for (const Case& c : {Case{"n", 1, false}, Case{"N", 1, false}, Case{"j", 1, true}, Case{"J", 1, true},
                        Case{"xj", 2, true}, Case{"\n\x1bn", 3, false}, Case{"", 1, false}}) {
    writeFile(at("target"), "keep me");
    const RunResult result = encode("source", "target", 5, "pw", c.answers);
    EXPECT_EQ(result.status, c.overwritten ? 0 : 1) << c.answers;
    std::size_t questions = 0;
    for (std::size_t at = 0;
         (at = result.errors.find("Datei target überschreiben [j/n]\n", at)) != std::string::npos; ++at)
      ++questions;
    EXPECT_EQ(questions, static_cast<std::size_t>(c.questions)) << c.answers;
    EXPECT_EQ(readFile(this->at("target")) != "keep me", c.overwritten) << c.answers;
    expectNoWorkingFiles();
  }
}

TEST_F(Pipeline, UnconfirmedPasswordIsAskedAgain) {
  writeFile(at("source"), text(500));
  const RunResult result = quox({"source", "encoded", "cod", "5"}, "eins\nzwei\nPW\npw\npw\npw\n");
  ASSERT_EQ(result.status, 0);
  EXPECT_EQ(decode("encoded", "decoded", "pw").status, 0);
  EXPECT_EQ(readFile(at("decoded")), text(500));
}

TEST_F(Pipeline, EndOfInputAtAPasswordPromptWritesNothing) {
  writeFile(at("source"), text(500));
  const RunResult result = quox({"source", "encoded", "cod", "5"}, "only-once\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_FALSE(fileExists(at("encoded")));
  expectNoWorkingFiles();
}

TEST_F(Pipeline, WrongPasswordLeavesNothingBehind) {
  writeFile(at("source"), text(500));
  ASSERT_EQ(encode("source", "encoded", 5, "Geheim").status, 0);
  const RunResult result = decode("encoded", "decoded", "geheim");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("Falsches Passwort\n"), std::string::npos);
  EXPECT_FALSE(fileExists(at("decoded")));
  expectNoWorkingFiles();
}

// Damage helpers: change a stored byte at a 1-based position.
void setStoredByte(const std::string& path, std::size_t position, unsigned char plain) {
  std::string bytes = readFile(path);
  bytes[position - 1] =
      static_cast<char>(container::scrambleHeaderByte(plain, static_cast<std::uint16_t>(position)));
  writeFile(path, bytes);
}

TEST_F(Pipeline, DecoderRefusesForeignAndDamagedFiles) {
  writeFile(at("source"), text(500));
  ASSERT_EQ(encode("source", "good", 20, "pw").status, 0);
  const std::string good = readFile(at("good"));
  const std::size_t p = 2;
  const std::size_t header = p + 56 + 2 * 20;

  struct Case {
    const char* name;
    std::string contents;
    std::string line;
  };
  std::string tables = good;
  std::string depthZero = good;
  std::string lengthOff = good;
  writeFile(at("tables"), tables);
  // Byte 3 of the second key table copy made different from the first's: a
  // fixed value would match the random key byte once in 255 runs.
  const std::size_t secondCopyByte3 = 56 + p + 20 + 3;
  const auto storedAt = static_cast<std::uint16_t>(secondCopyByte3);
  const std::uint8_t key =
      container::unscrambleHeaderByte(static_cast<std::uint8_t>(good[secondCopyByte3 - 1]), storedAt);
  setStoredByte(at("tables"), secondCopyByte3, static_cast<unsigned char>(key ^ 0x5A));
  writeFile(at("depth"), depthZero);
  setStoredByte(at("depth"), 52 + p + 3, 0);  // key depth 20 -> 0
  writeFile(at("length"), lengthOff);
  setStoredByte(at("length"), 44 + p + 3, 0x70);  // header length 98 -> 112
  writeFile(at("short"), good.substr(0, header - 1));
  writeFile(at("tiny"), good.substr(0, 40));
  writeFile(at("text"), "0000000001 not encoded");
  writeFile(at("big"), good.substr(0, 10) + std::string(400, '\xFF'));

  const std::string refused = "Fehler in Datei ";
  const Case cases[] = {
      {"text", "", refused + "text\n"},         {"source", "", refused + "source\n"},
      {"tables", "", "Zusatzcode unzuläsig\n"}, {"depth", "", refused + "depth\n"},
      {"length", "", refused + "length\n"},     {"short", "", refused + "short\n"},
      {"tiny", "", refused + "tiny\n"},         {"big", "", refused + "big\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = decode(c.name, "decoded", "pw");
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.errors, c.line) << c.name;  // before the password is asked
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_FALSE(fileExists(at("decoded"))) << c.name;
    expectNoWorkingFiles();
  }
}

// A file too short to hold the signature or the header it begins, every
// length from none to one byte less than the header, is no encoded file:
// the message, status 1, before the password is asked for, and nothing left.
TEST_F(Pipeline, FilesShorterThanTheirHeaderAreRefused) {
  writeFile(at("source"), text(300));
  ASSERT_EQ(encode("source", "good", 5, "pw").status, 0);
  const std::string good = readFile(at("good"));
  const std::size_t header = 2 + 56 + 2 * 5;
  ASSERT_GT(good.size(), header);
  for (std::size_t length = 0; length < header; ++length) {
    writeFile(at("cut"), good.substr(0, length));
    const RunResult result = decode("cut", "decoded", "pw");
    EXPECT_EQ(result.status, 1) << length << " bytes";
    EXPECT_EQ(result.errors, "Fehler in Datei cut\n") << length << " bytes";
    EXPECT_FALSE(fileExists(at("decoded"))) << length << " bytes";
    expectNoWorkingFiles();
  }
}

TEST_F(Pipeline, WhatStandsUnderAWorkingNameIsNeverUsed) {
  ASSERT_EQ(::mkdir(at("outside").c_str(), 0755), 0);
  const std::string outside = at("outside/file");
  const std::string secret = "someone else's data";
  struct Planting {
    const char* name;
    std::function<void(const std::string&)> plant;
  };
  const Planting plantings[] = {
      {"left-over file", [&](const std::string& p) { writeFile(p, "left over by a run that died"); }},
      {"hard link", [&](const std::string& p) { ASSERT_EQ(::link(outside.c_str(), p.c_str()), 0); }},
      {"symbolic link", [&](const std::string& p) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }},
      {"dangling link",
       [&](const std::string& p) { ASSERT_EQ(::symlink(at("outside/new").c_str(), p.c_str()), 0); }},
      {"FIFO", [&](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
  };
  for (const Planting& planting : plantings) {
    SCOPED_TRACE(planting.name);
    writeFile(outside, secret);
    ASSERT_EQ(::chmod(outside.c_str(), 0666), 0);
    for (const char* name : quox::WorkingFileNames) planting.plant(at(name));
    writeFile(at("text"), text(60000));
    writeFile(at("archive"), archive(60000));
    for (const char* source : {"text", "archive"}) {
      ASSERT_EQ(encode(source, "encoded", 30, "pw").status, 0);
      for (const char* name : quox::WorkingFileNames) planting.plant(at(name));
      ASSERT_EQ(decode("encoded", "decoded", "pw").status, 0);
      EXPECT_EQ(readFile(at("decoded")), readFile(at(source)));
      ::unlink(at("encoded").c_str());
      ::unlink(at("decoded").c_str());
      for (const char* name : quox::WorkingFileNames) planting.plant(at(name));
    }
    EXPECT_EQ(readFile(outside), secret);
    EXPECT_EQ(modeOf(outside).mode, 0666u);
    EXPECT_FALSE(fileExists(at("outside/new")));
    for (const char* name : quox::WorkingFileNames) ::unlink(at(name).c_str());
  }
}

// In a shared directory with the sticky bit, another user's file under a
// working name would receive the payload and the header with the password.
TEST_F(Pipeline, AnotherUsersFileUnderAWorkingNameReceivesNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  ASSERT_EQ(::chmod(dir_.path().c_str(), 01777), 0);
  const std::string planted = "planted by another user";
  writeFile(at("source"), text(20000));
  for (const bool decoding : {false, true}) {
    for (const char* name : quox::WorkingFileNames) {
      writeFile(at(name), planted);
      ASSERT_EQ(::chown(at(name).c_str(), 65534, 65534), 0);
      ASSERT_EQ(::chmod(at(name).c_str(), 0666), 0);
    }
    // The other user keeps an open descriptor: whatever is written into
    // the planted file would be theirs to read.
    const int kept = ::open(at(quox::StagedPayloadFile).c_str(), O_RDONLY);
    ASSERT_GE(kept, 0);
    const RunResult r = decoding ? decode("encoded", "decoded", "pw") : encode("source", "encoded", 30, "pw");
    EXPECT_EQ(r.status, 0) << r.errors;
    char buffer[256];
    const ssize_t n = ::pread(kept, buffer, sizeof buffer, 0);
    ::close(kept);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), planted);
    expectNoWorkingFiles();
  }
  EXPECT_EQ(readFile(at("decoded")), text(20000));
}

// A source or target that is one of the working files would be read while
// it is written, or removed under the run: refused before the password,
// with nothing written.
TEST_F(Pipeline, WorkingFilesCannotBeSourceOrTarget) {
  writeFile(at("plain"), text(500));
  ASSERT_EQ(encode("plain", "encoded", 5, "pw").status, 0);
  ASSERT_EQ(::mkdir(at("sub").c_str(), 0755), 0);
  for (const char* name : quox::WorkingFileNames) {
    SCOPED_TRACE(name);
    auto message = [](const std::string& file) { return "Datei " + file + " ist eine Arbeitsdatei von quox\n"; };
    // As a target, existing or not, by name, by a path, and through a link.
    for (const std::string& target :
         {std::string(name), "./" + std::string(name),
          "../" + std::filesystem::path(dir_.path()).filename().string() + "/" + name}) {
      const RunResult e = encode("plain", target, 5, "pw");
      EXPECT_EQ(e.status, 1);
      EXPECT_EQ(e.errors, message(target));
      const RunResult d = decode("encoded", target, "pw");
      EXPECT_EQ(d.status, 1);
      EXPECT_EQ(d.errors, message(target));
      EXPECT_FALSE(fileExists(at(name)));
    }
    ASSERT_EQ(::symlink(name, at("link").c_str()), 0);
    EXPECT_EQ(encode("plain", "link", 5, "pw").errors, message("link"));
    ::unlink(at("link").c_str());
    EXPECT_FALSE(fileExists(at(name)));
    // The same name in another directory is an ordinary file.
    EXPECT_EQ(encode("plain", std::string("sub/") + name, 5, "pw").status, 0);

    // As a source, by name and by being the same file.
    writeFile(at(name), text(500));
    const RunResult e = encode(name, "out", 5, "pw");
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.errors, message(name));
    ASSERT_EQ(::link(at(name).c_str(), at("hardlink").c_str()), 0);
    EXPECT_EQ(encode("hardlink", "out", 5, "pw").errors, message("hardlink"));
    EXPECT_EQ(readFile(at(name)), text(500));
    EXPECT_FALSE(fileExists(at("out")));
    ::unlink(at("hardlink").c_str());
    ::unlink(at(name).c_str());
  }
}

// A failed write of the target, also of one that replaces the source itself
// or an existing target, leaves the source and the target as they were, and
// no working file: the target is replaced only when it is complete.
TEST_F(Pipeline, FullDiskWhileWritingTheTargetChangesNothing) {
  // Letters of a small alphabet shrink in LZW form, but not by much.
  const std::string compressed = randomBytes(60000, 3, SmallAlphabet);
  const std::string stored = archive(60000);
  // The disk fills at the second write of the staged payload, the first of
  // the target that it becomes where it stands: the header in front of the
  // payload. Half of it is stored, nothing after it.
  const Fault full{"short", 2, ENOSPC, quox::StagedPayloadFile};
  for (const bool inPlace : {false, true}) {
    for (const std::string* contents : {&stored, &compressed}) {
      SCOPED_TRACE(std::string(contents == &stored ? "stored" : "compressed") + (inPlace ? " in place" : ""));
      writeFile(at("source"), *contents);
      writeFile(at("target"), "old target");
      const std::string target = inPlace ? "source" : "target";
      const RunResult result = encode("source", target, 3000, "pw", "j", full);
      EXPECT_TRUE(faultMade());
      EXPECT_EQ(result.status, 101);
      EXPECT_NE(result.errors.find("Runtime error 101 at "), std::string::npos) << result.errors;
      EXPECT_EQ(readFile(at("source")), *contents);
      EXPECT_EQ(readFile(at("target")), "old target");
      expectNoWorkingFiles();
    }
  }
}

TEST_F(Pipeline, FullDiskWhileDecodingChangesNothing) {
  const std::string contents = text(300000);
  writeFile(at("text"), contents);
  writeFile(at("archive"), archive(200000));
  ASSERT_EQ(encode("text", "text.qox", 10, "pw").status, 0);
  ASSERT_EQ(encode("archive", "archive.qox", 10, "pw").status, 0);
  // The disk fills at the first write of the file that grows largest, half
  // of which is stored: the expanded target of the text, the first part of
  // the split of the archive (whose deciphered payload becomes the target
  // by a rename).
  for (const auto& [encoded, largest] :
       {std::pair{"text.qox", UnfinishedTarget}, std::pair{"archive.qox", quox::FirstPartFile}}) {
    const Fault full{"short", 1, ENOSPC, largest};
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(encoded) + (inPlace ? " in place" : ""));
      const std::string before = readFile(at(encoded));
      writeFile(at("decoded"), "old target");
      const RunResult result = quox({encoded, inPlace ? encoded : "decoded", "dec"}, "pw\n", full);
      EXPECT_TRUE(faultMade());
      EXPECT_EQ(result.status, 101);
      EXPECT_EQ(readFile(at(encoded)), before);
      EXPECT_EQ(readFile(at("decoded")), "old target");
      expectNoWorkingFiles();
    }
  }
}

// A file size limit (RLIMIT_FSIZE): the kernel's own refusal, a write that
// stores what fits and then fails, with SIGXFSZ ignored by the run. The
// limit leaves room for the staged payload, not for the target that holds
// the header too, or, when decoding, for the whole payload.
TEST_F(Pipeline, FileSizeLimitWhileWritingTheTargetChangesNothing) {
  const std::string compressed = randomBytes(60000, 3, SmallAlphabet);
  const std::string stored = archive(60000);
  const std::size_t header = 2 + 56 + 2 * 3000;
  auto limited = [&](const std::vector<std::string>& args, const std::string& input, long long limit) {
    noteBeforeRun(args);
    return test_support::runProgram(QUOX_BINARY, args,
                                    {.directory = dir_.path(), .input = input, .fileSizeLimit = limit});
  };
  for (const std::string* contents : {&stored, &compressed}) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(contents == &stored ? "stored" : "compressed") + (inPlace ? " in place" : ""));
      writeFile(at("source"), *contents);
      ASSERT_EQ(encode("source", "trial", 3000, "pw").status, 0);
      const std::string encoded = readFile(at("trial"));
      ::unlink(at("trial").c_str());
      const long long room = static_cast<long long>(encoded.size() - header / 2);

      writeFile(at("target"), "old target");
      const RunResult e = limited({"source", inPlace ? "source" : "target", "cod", "3000"}, "pw\npw\nj", room);
      EXPECT_EQ(e.status, 101) << e.errors;
      EXPECT_EQ(readFile(at("source")), *contents);
      EXPECT_EQ(readFile(at("target")), "old target");
      expectNoWorkingFiles();

      // Decoding the encoded file back. A compressed payload expands: room
      // for every working file, not for the expanded target. A stored one
      // is never larger than the working files before it: the limit meets
      // the first of them.
      writeFile(at("encoded"), encoded);
      const long long decodeRoom =
          static_cast<long long>(contents == &compressed ? encoded.size() + 1000 : encoded.size() - header - 1000);
      const std::string name = inPlace ? "encoded" : "target";
      const RunResult d = limited({"encoded", name, "dec"}, "pw\n", decodeRoom);
      EXPECT_EQ(d.status, 101) << d.errors;
      if (contents == &compressed) {  // in the expansion: the codec's own message
        EXPECT_NE(d.errors.find("SEVERE DISK I/O ERROR"), std::string::npos) << d.errors;
      }
      EXPECT_EQ(readFile(at("encoded")), encoded);
      EXPECT_EQ(readFile(at("target")), "old target");
      expectNoWorkingFiles();
    }
  }
}

// Damage that breaks the LZW stream is reported; the existing target and the
// encoded file stay as they were.
TEST_F(Pipeline, DamagedCompressedPayloadLeavesTheExistingTarget) {
  writeFile(at("source"), text(20000));
  ASSERT_EQ(encode("source", "encoded", 10, "pw").status, 0);
  std::string encoded = readFile(at("encoded"));
  encoded.resize(encoded.size() - 3);
  writeFile(at("encoded"), encoded);
  writeFile(at("decoded"), "old target");
  const RunResult result = decode("encoded", "decoded", "pw");
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.errors.find("Fehler in Datei encoded\n"), std::string::npos);
  EXPECT_EQ(readFile(at("decoded")), "old target");
  EXPECT_EQ(readFile(at("encoded")), encoded);
  expectNoWorkingFiles();
}

TEST_F(Pipeline, TargetOnAnotherFileSystemIsCopied) {
  const std::string elsewhere = "/dev/shm";
  struct stat shm {};
  struct stat here {};
  if (::stat(elsewhere.c_str(), &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at " << elsewhere;
  const std::string target = elsewhere + "/quox-pipeline-" + std::to_string(::getpid());
  const std::string contents = archive(90000);
  writeFile(at("source"), contents);
  ASSERT_EQ(encode("source", "encoded", 33, "pw").status, 0);
  const RunResult result = decode("encoded", target, "pw");
  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(readFile(target), contents);
  ::unlink(target.c_str());
  expectNoWorkingFiles();
}

// The length of the LZW stream of `bytes`, as the encoder would stage it.
std::size_t streamLength(const std::string& bytes) {
  ScratchDirectory dir;
  writeFile(dir.file("in"), bytes);
  EXPECT_EQ(lzw::compressFile(dir.file("in"), dir.file("stream")).status, lzw::Status::Completed);
  return readFile(dir.file("stream")).size();
}

// Data that LZW cannot shrink is stored unchanged: the encoded file is never
// longer than the source and its header, and it decodes back exactly. Data
// that LZW shrinks, by however little, is compressed as before.
TEST_F(Pipeline, WhatLzwCannotShrinkIsStoredUnchanged) {
  const int depth = 40;
  const std::size_t header = 2 + 56 + 2 * depth;
  // Random bytes, then zeros: each zero adds a byte to the source and
  // almost nothing to the stream, so the stream's excess falls byte by byte.
  const std::string random = randomBytes(1000, 21);
  std::string growsByOne, shrinksByOne;
  for (std::size_t zeros = 0; zeros < 1000 && (growsByOne.empty() || shrinksByOne.empty()); ++zeros) {
    const std::string candidate = random + std::string(zeros, '\0');
    const std::size_t stream = streamLength(candidate);
    if (stream == candidate.size() + 1) growsByOne = candidate;
    if (stream + 1 == candidate.size()) shrinksByOne = candidate;
  }
  ASSERT_FALSE(growsByOne.empty());
  ASSERT_FALSE(shrinksByOne.empty());
  // Large enough to be judged from samples (lzw/sampling.h): incompressible
  // in every sample and zeros between them, so that LZW would shrink it.
  const std::string sampledRandom = randomBytes(lzw::SampledSourceSize + 12345, 25);
  std::string randomInSamplesOnly(sampledRandom.size(), '\0');
  for (const lzw::SampleSpan& span : lzw::sampleLayout(sampledRandom.size()))
    randomInSamplesOnly.replace(span.offset, span.length, sampledRandom, span.offset, span.length);
  const std::string equal = [&] {
    for (std::size_t zeros = 0; zeros < 1000; ++zeros) {
      const std::string candidate = random + std::string(zeros, '\0');
      if (streamLength(candidate) == candidate.size()) return candidate;
    }
    return std::string();
  }();

  struct Case {
    const char* name;
    std::string contents;
    bool stored;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"one byte", "x", true},
      {"1000 random bytes", randomBytes(1000, 22), true},
      {"10 MB of random bytes", randomBytes(10'000'000, 23), true},
      {"a stream one byte longer", growsByOne, true},
      {"a stream as long (when one exists)", equal, true},
      {"a stream one byte shorter", shrinksByOne, false},
      {"incompressible at first, shrinking overall", randomBytes(200000, 24) + text(2'000'000), false},
      // Sampled.
      {"sampled, incompressible at first, shrinking later", sampledRandom.substr(0, 4'000'000) + text(6'000'000),
       false},
      {"sampled, shrinking only between the samples", randomInSamplesOnly, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(at("source"), c.contents);
    ASSERT_EQ(encode("source", "encoded", depth, "pw").status, 0);
    const std::size_t encoded = readFile(at("encoded")).size();
    EXPECT_LE(encoded, header + c.contents.size());
    if (c.stored) {
      EXPECT_EQ(encoded, header + c.contents.size());
    } else {
      EXPECT_LT(encoded, header + c.contents.size());
    }
    ASSERT_EQ(decode("encoded", "decoded", "pw").status, 0);
    EXPECT_EQ(readFile(at("decoded")), c.contents);
    expectNoWorkingFiles();
    ::unlink(at("encoded").c_str());
  }
}

// A payload that is not the one written is found by the payload check and
// never decoded: whatever the damage, stored or compressed, the run ends
// with the message, and an existing target stays as it was.
TEST_F(Pipeline, DamagedPayloadsAreRefused) {
  const int depth = 30;
  const std::size_t header = 2 + 56 + 2 * depth;
  // The large archive is checked in stretches taken at the same time, each
  // damage in a stretch of its own.
  for (const auto& [stored, size] :
       {std::pair{true, 100000}, std::pair{false, 100000}, std::pair{true, 6000000}}) {
    const std::string contents = stored ? archive(static_cast<std::size_t>(size)) : text(100000);
    writeFile(at("source"), contents);
    ASSERT_EQ(encode("source", "good", depth, "pw").status, 0);
    const std::string good = readFile(at("good"));
    ASSERT_GT(good.size(), header + 10);
    auto flipped = [&](std::size_t at) {
      std::string bytes = good;
      bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
      return bytes;
    };
    struct Damage {
      const char* name;
      std::string bytes;
    };
    const Damage damages[] = {
        {"first payload byte flipped", flipped(header)},
        {"middle payload byte flipped", flipped(header + (good.size() - header) / 2)},
        {"last payload byte flipped", flipped(good.size() - 1)},
        {"cut by one byte", good.substr(0, good.size() - 1)},
        {"one byte appended", good + "x"},
    };
    for (const Damage& d : damages) {
      SCOPED_TRACE(std::string(stored ? "stored, " : "compressed, ") + std::to_string(size) + ", " + d.name);
      writeFile(at("damaged"), d.bytes);
      writeFile(at("decoded"), "old target");
      const RunResult result = decode("damaged", "decoded", "pw");
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.errors.find("Fehler in Datei damaged\n"), std::string::npos) << result.errors;
      EXPECT_EQ(readFile(at("decoded")), "old target");
      EXPECT_EQ(readFile(at("damaged")), d.bytes);
      expectNoWorkingFiles();
    }
    ::unlink(at("good").c_str());
  }
}

// The check covers the PackFlag too. Flipped to the other value the file is
// refused once the check is computed; a value that means nothing is refused
// before the password. Either way nothing changes. Under the earlier payload
// check 'K' the PackFlag is read as it always was: all but '1' is compressed.
TEST_F(Pipeline, APackFlagThatIsNotTheOneWrittenIsRefused) {
  const int depth = 30;
  const int p = 2;
  const std::size_t packFlag = 48 + p;  // 1-based
  const std::size_t header = 2 + 56 + 2 * depth;
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored" : "compressed");
    const std::string contents = stored ? archive(60000) : text(60000);
    writeFile(at("source"), contents);
    ASSERT_EQ(encode("source", "good", depth, "pw").status, 0);
    const std::string good = readFile(at("good"));
    const unsigned char written = stored ? '1' : '0';
    ASSERT_EQ(container::unscrambleHeaderByte(static_cast<std::uint8_t>(good[packFlag - 1]),
                                              static_cast<std::uint16_t>(packFlag)),
              written);
    struct Case {
      unsigned char flag;
      bool beforePassword;
    };
    const unsigned char other = stored ? '0' : '1';
    for (const Case& c : {Case{other, false}, Case{'2', true}, Case{' ', true}, Case{'\0', true}}) {
      SCOPED_TRACE("PackFlag " + std::to_string(c.flag));
      writeFile(at("damaged"), good);
      setStoredByte(at("damaged"), packFlag, c.flag);
      const std::string damaged = readFile(at("damaged"));
      writeFile(at("decoded"), "old target");
      const RunResult result = decode("damaged", "decoded", "pw");
      EXPECT_EQ(result.status, 1);
      if (c.beforePassword) {
        EXPECT_EQ(result.errors, "Fehler in Datei damaged\n");
      } else {
        EXPECT_NE(result.errors.find("Fehler in Datei damaged\n"), std::string::npos) << result.errors;
      }
      EXPECT_EQ(readFile(at("decoded")), "old target");
      EXPECT_EQ(readFile(at("damaged")), damaged);
      expectNoWorkingFiles();
    }
    ::unlink(at("good").c_str());
  }

  // The same file under the payload check of the earlier builds, its
  // PackFlag a '2': decoded as compressed, as those builds did.
  writeFile(at("source"), text(60000));
  ASSERT_EQ(encode("source", "earlier", depth, "pw").status, 0);
  std::string earlier = readFile(at("earlier"));
  const std::uint32_t crc = container::extendCrc32c(0, earlier.data() + header, earlier.size() - header);
  for (const auto& patch :
       container::payloadCheckPatch(p, depth, crc, container::ContainerHeader::PayloadCheckMarker))
    earlier[patch.offset] = static_cast<char>(patch.value);
  writeFile(at("earlier"), earlier);
  setStoredByte(at("earlier"), packFlag, '2');
  const RunResult result = decode("earlier", "decoded", "pw");
  ASSERT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(readFile(at("decoded")), text(60000));
}

// The marker decides: a space (every file written before the check, by any
// writer) or any byte but 'P' and 'K' means there is no check, and the file decodes
// as it always did, damage and all.
TEST_F(Pipeline, WithoutTheMarkerThereIsNoCheck) {
  const int depth = 30;
  const int p = 2;
  const std::size_t marker = 56 + p + 2 * depth;  // 1-based
  const std::size_t header = marker;
  const std::string contents = archive(50000);
  writeFile(at("source"), contents);
  ASSERT_EQ(encode("source", "encoded", depth, "pw").status, 0);
  for (const unsigned char byte : std::initializer_list<unsigned char>{' ', 'X', 'k', 'p', '\0'}) {
    SCOPED_TRACE(std::string("marker ") + std::to_string(byte));
    writeFile(at("unchecked"), readFile(at("encoded")));
    setStoredByte(at("unchecked"), marker, byte);
    ASSERT_EQ(decode("unchecked", "decoded", "pw").status, 0);
    EXPECT_EQ(readFile(at("decoded")), contents);

    std::string damaged = readFile(at("unchecked"));
    damaged[header + 10] = static_cast<char>(damaged[header + 10] ^ 0x01);
    writeFile(at("unchecked"), damaged);
    ASSERT_EQ(decode("unchecked", "decoded", "pw").status, 0);
    EXPECT_NE(readFile(at("decoded")), contents);
    EXPECT_EQ(readFile(at("decoded")).size(), contents.size());
  }
}

}  // namespace
