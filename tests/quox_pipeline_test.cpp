// quox end to end, run as a script would run it: no terminal, the passwords
// and answers on standard input (a line feed is Enter). Each test works in a
// scratch directory of its own, since the working files have fixed names.
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "container/container_format.h"
#include "container/scrambler.h"
#include "tests/program_runner.h"

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::RunResult;
using testing_support::ScratchDirectory;
using testing_support::writeFile;

const char* const WorkingFiles[] = {"input.$$$", "vrusk.tmp", "quox_bak.000", "quox_bak.001",
                                    "quox_bak.002", "quox_bak"};

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) b = static_cast<char>(generator() & 0xFF);
  return bytes;
}

std::string text(std::size_t size) {
  static const std::string words = "Der Quelltext wird komprimiert, bevor er verschlüsselt wird. ";
  std::string out;
  while (out.size() < size) out += words;
  out.resize(size);
  return out;
}

// A zip archive's first bytes: recognised as compressed, so stored unchanged.
std::string archive(std::size_t size) {
  std::string bytes = randomBytes(size, 7);
  if (size >= 4) bytes.replace(0, 4, "PK\x03\x04");
  return bytes;
}

std::string fromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

class Pipeline : public ::testing::Test {
 protected:
  RunResult quox(const std::vector<std::string>& args, const std::string& input,
                 long long fileSizeLimit = -1) {
    return testing_support::runProgram(
        QUOX_BINARY, args, {.directory = dir_.path(), .input = input, .fileSizeLimit = fileSizeLimit});
  }
  RunResult encode(const std::string& source, const std::string& target, int depth,
                   const std::string& password, const std::string& answers = "",
                   long long fileSizeLimit = -1) {
    return quox({source, target, "cod", std::to_string(depth)},
                password + "\n" + password + "\n" + answers, fileSizeLimit);
  }
  RunResult decode(const std::string& source, const std::string& target, const std::string& password) {
    return quox({source, target, "dec"}, password + "\n");
  }
  std::string at(const std::string& name) const { return dir_.file(name); }
  void expectNoWorkingFiles() const {
    for (const char* name : WorkingFiles) EXPECT_FALSE(fileExists(at(name))) << name << " left behind";
  }
  ScratchDirectory dir_;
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
  ASSERT_EQ(encoded.status, 0) << encoded.output;
  EXPECT_NE(encoded.output.find("Bitte warten ...\r\n"), std::string::npos);
  expectNoWorkingFiles();
  EXPECT_EQ(readFile(at("encoded")).substr(0, 10), "0000000000");
  if (c.contents.size() >= 16) {  // the payload is not readable in the encoded file
    EXPECT_EQ(readFile(at("encoded")).find(c.contents.substr(0, 16)), std::string::npos);
  }

  const RunResult decoded = decode("encoded", "decoded", c.password);
  ASSERT_EQ(decoded.status, 0) << decoded.output;
  EXPECT_EQ(readFile(at("decoded")), c.contents);
  expectNoWorkingFiles();
}

const std::string LongPassword(255, 'p');

INSTANTIATE_TEST_SUITE_P(
    Sources, PipelineRoundTrip,
    ::testing::Values(
        RoundTrip{"EmptyText", "", 5, "geheim"},
        RoundTrip{"OneByte", "x", 1, "geheim"},
        RoundTrip{"TextDepthOne", text(5000), 1, "geheim"},
        RoundTrip{"TextDepthAbovePassword", text(100000), 7, "abc"},
        RoundTrip{"TextEmptyPassword", text(3000), 3750, ""},
        RoundTrip{"TextLongPassword", text(45000), 3750, LongPassword},
        RoundTrip{"TextHighBytesPassword", text(2000), 12, "\x81\x84\x94\xE1\x01"},
        RoundTrip{"RandomBytes", randomBytes(90001, 1), 3333, "zufall"},
        RoundTrip{"StoredEmpty", archive(0) , 5, "pw"},
        RoundTrip{"StoredOneBlock", archive(40000), 3750, "pw"},
        RoundTrip{"StoredBlockAndOne", archive(40001), 3750, "pw"},
        RoundTrip{"StoredTwoBlocks", archive(80000), 3333, "pw"},
        RoundTrip{"StoredDepthOne", archive(12345), 1, "pw"}),
    [](const auto& info) { return std::string(info.param.name); });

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
  const std::string stored = fromHex(
      "30303030303030303030b9aaa2a7a1ea515e53e0e1e2e3ae5f5754569f5b5a4c95969790ff5958445a474c"
      "9899fafbe674e6e7e0afb2838c8deeefe89571707c727d7c787eb2ce5954690be8cdd3de970a3a2ddbd246"
      "8e4cd6d9b46628aaae");
  writeFile(at("brief.qox"), stored);
  ASSERT_EQ(decode("brief.qox", "decoded", "geheim").status, 0);
  EXPECT_EQ(readFile(at("decoded")), brief);

  writeFile(at("brief.txt"), brief);
  ASSERT_EQ(encode("brief.txt", "again.qox", 4, "geheim").status, 0);
  // The header names the command line's names, so they are the same here.
  std::string again = readFile(at("again.qox"));
  ASSERT_EQ(again.size(), stored.size());
  EXPECT_EQ(again.substr(0, 23), stored.substr(0, 23));  // signature and source name
  EXPECT_EQ(again.substr(36), stored.substr(36));        // all after the target name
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

TEST_F(Pipeline, DecodedTargetGetsTheModeOfANewFile) {
  writeFile(at("archive"), archive(100));
  writeFile(at("text"), text(100));
  ASSERT_EQ(encode("archive", "a.qox", 9, "pw").status, 0);
  ASSERT_EQ(encode("text", "t.qox", 9, "pw").status, 0);
  ASSERT_EQ(decode("a.qox", "a.out", "pw").status, 0);
  ASSERT_EQ(decode("t.qox", "t.out", "pw").status, 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (const char* name : {"a.out", "t.out"}) {
    struct stat st {};
    ASSERT_EQ(::stat(at(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << name;
  }
}

TEST_F(Pipeline, OverwriteQuestion) {
  writeFile(at("source"), text(500));
  struct Case {
    std::string answers;
    int questions;
    bool overwritten;
  };
  for (const Case& c : {Case{"n", 1, false}, Case{"N", 1, false}, Case{"j", 1, true},
                        Case{"J", 1, true}, Case{"xj", 2, true}, Case{"\n\x1bn", 3, false},
                        Case{"", 1, false}}) {
    writeFile(at("target"), "keep me");
    const RunResult result = encode("source", "target", 5, "pw", c.answers);
    EXPECT_EQ(result.status, 0) << c.answers;
    std::size_t questions = 0;
    for (std::size_t at = 0; (at = result.output.find("Datei target überschreiben [j/n]\r\n", at)) !=
                             std::string::npos;
         ++at)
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
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("Falsches Passwort\r\n"), std::string::npos);
  EXPECT_FALSE(fileExists(at("decoded")));
  expectNoWorkingFiles();
}

// Damage helpers: change a stored byte at a 1-based position.
void setStoredByte(const std::string& path, std::size_t position, unsigned char plain) {
  std::string bytes = readFile(path);
  bytes[position - 1] = static_cast<char>(container::scrambleHeaderByte(plain, static_cast<std::uint16_t>(position)));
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
  setStoredByte(at("tables"), 56 + p + 20 + 3, 0xAB);  // second key table copy, byte 3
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
      {"text", "", refused + "text\r\n"},
      {"source", "", refused + "source\r\n"},
      {"tables", "", "Zusatzcode unzuläsig\r\n"},
      {"depth", "", refused + "depth\r\n"},
      {"length", "", refused + "length\r\n"},
      {"short", "", refused + "short\r\n"},
      {"tiny", "", refused + "tiny\r\n"},
      {"big", "", refused + "big\r\n"},
  };
  for (const Case& c : cases) {
    const RunResult result = decode(c.name, "decoded", "pw");
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, c.line) << c.name;  // before the password is asked
    EXPECT_FALSE(fileExists(at("decoded"))) << c.name;
    expectNoWorkingFiles();
  }
}

TEST_F(Pipeline, FileOfFewerThanTenBytesIsAFatalError) {
  writeFile(at("stub"), "00000");
  const RunResult result = decode("stub", "decoded", "pw");
  EXPECT_EQ(result.status, 100);
  EXPECT_NE(result.output.find("Runtime error 100 at "), std::string::npos);
}

TEST_F(Pipeline, LeftOverFirstBlockStopsTheDecodingWithPartsKept) {
  writeFile(at("source"), archive(50000));
  ASSERT_EQ(encode("source", "encoded", 20, "pw").status, 0);
  writeFile(at("quox_bak.000"), "left over");
  const RunResult result = decode("encoded", "decoded", "pw");
  EXPECT_EQ(result.status, 5);
  EXPECT_NE(result.output.find("Runtime error 005 at "), std::string::npos);
  EXPECT_TRUE(fileExists(at("quox_bak.001")));
  EXPECT_TRUE(fileExists(at("quox_bak.002")));
  EXPECT_EQ(readFile(at("quox_bak.000")), "left over");
  EXPECT_FALSE(fileExists(at("decoded")));
}

TEST_F(Pipeline, FullDiskWhileWritingTheTargetKeepsTheStagedPayload) {
  const std::string contents = archive(60000);
  writeFile(at("source"), contents);
  // Room for the staged payload, not for header and payload together.
  const RunResult result = encode("source", "encoded", 3000, "pw", "", 60000 + 3000);
  EXPECT_EQ(result.status, 101);
  EXPECT_NE(result.output.find("Runtime error 101 at "), std::string::npos);
  EXPECT_EQ(readFile(at("input.$$$")), contents);
  EXPECT_EQ(readFile(at("source")), contents);
}

TEST_F(Pipeline, FullDiskWhileExpandingKeepsTheDecipheredPayload) {
  const std::string contents = text(200000);
  writeFile(at("source"), contents);
  ASSERT_EQ(encode("source", "encoded", 10, "pw").status, 0);
  writeFile(at("decoded"), "old target");
  const RunResult result = quox({"encoded", "decoded", "dec"}, "pw\n", 100000);
  EXPECT_EQ(result.status, 101);
  EXPECT_TRUE(fileExists(at("input.$$$")));
}

TEST_F(Pipeline, TruncatedCompressedPayloadIsReportedAndTheDecipheredDataKept) {
  writeFile(at("source"), text(20000));
  ASSERT_EQ(encode("source", "encoded", 10, "pw").status, 0);
  std::string encoded = readFile(at("encoded"));
  encoded.resize(encoded.size() - 3);
  writeFile(at("encoded"), encoded);
  const RunResult result = decode("encoded", "decoded", "pw");
  EXPECT_NE(result.status, 0);
  EXPECT_NE(result.output.find("Fehler in Datei encoded\r\n"), std::string::npos);
  EXPECT_TRUE(fileExists(at("input.$$$")));
}

TEST_F(Pipeline, TargetOnAnotherFileSystemIsCopied) {
  const std::string elsewhere = "/dev/shm";
  struct stat shm {}, here {};
  if (::stat(elsewhere.c_str(), &shm) != 0 || ::stat(dir_.path().c_str(), &here) != 0 ||
      shm.st_dev == here.st_dev)
    GTEST_SKIP() << "no second file system at " << elsewhere;
  const std::string target = elsewhere + "/quox-pipeline-" + std::to_string(::getpid());
  const std::string contents = archive(90000);
  writeFile(at("source"), contents);
  ASSERT_EQ(encode("source", "encoded", 33, "pw").status, 0);
  const RunResult result = decode("encoded", target, "pw");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(readFile(target), contents);
  ::unlink(target.c_str());
  expectNoWorkingFiles();
}

}  // namespace
