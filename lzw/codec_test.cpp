#include "lzw/codec.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dos_error.h"
#include "platform/file.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "test_support/lzw_reference.h"

namespace lzw {
namespace {

using platform::Access;
using platform::File;
using test_support::randomBytes;
using test_support::readFile;
using test_support::writeFile;
using test_support::lzw_reference::CodeAt;
using test_support::lzw_reference::codesOfStream;
using test_support::lzw_reference::packCodes;
using test_support::lzw_reference::referenceCodes;
using test_support::lzw_reference::referenceStream;
using test_support::lzw_reference::widthOfDataCode;

// The reason lines of the errors a disk-error outcome carries.
const std::string WriteErrorReason = "Schreibfehler, die Platte ist voll oder die Datei zu groß: ";
const std::string ReadErrorReason = "Ein-/Ausgabefehler beim Lesen: /proc/self/mem\n";

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Words, spaces and line ends, as in a text.
std::string textLike(std::size_t n, unsigned seed) {
  return test_support::randomWords(n, seed,
                                   {"the ", "stream ", "code ", "width ", "of ", "a ", "cycle\n", "Datei ",
                                    "compress ", "and ", "table ", "string ", "byte\n"});
}

// The shortest start of `source` whose stream holds exactly `dataCodes` data codes.
std::string inputWithDataCodes(const std::string& source, std::size_t dataCodes) {
  auto count = [](const std::string& data) {
    std::size_t n = 0;
    for (const CodeAt& c : referenceCodes(data)) n += c.code != ClearCode && c.code != EndCode;
    return n;
  };
  std::size_t low = 1, high = source.size();
  while (low < high) {
    const std::size_t mid = (low + high) / 2;
    if (count(source.substr(0, mid)) >= dataCodes) high = mid;
    else low = mid + 1;
  }
  return source.substr(0, low);
}

// Where two long strings first differ, for readable failures.
::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t i = 0;
  while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << i;
}

// Bytes the compressor has handed to the output by the time it has put
// the first `count` codes: pieces start when a code would start at byte
// CompressFlushOffset or later of the buffer.
std::size_t bytesWrittenAfter(const std::vector<CodeAt>& codes, std::size_t count) {
  std::size_t written = 0, bit = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (bit / 8 >= CompressFlushOffset) {
      written += bit / 8;
      bit %= 8;
    }
    bit += static_cast<std::size_t>(codes[i].width);
  }
  return written;
}

class CodecTest : public ::testing::Test {
 protected:
  // The core's compression of the file "plain" into "packed", and its
  // expansion of "packed" into "unpacked".
  Outcome compressPlain(int maxWidth = MaxCodeWidth, std::uint64_t streamLimit = NoStreamLimit,
                        const Progress& progress = {}) {
    File input = File::open(dir_.file("plain"), Access::ReadOnly);
    File output = File::create(dir_.file("packed"));
    Codec codec;
    return codec.lzwCompress(input, output, 0, *compressArea_, maxWidth, streamLimit, progress);
  }
  Outcome expandPacked(int maxWidth = MaxCodeWidth, const Progress& progress = {}) {
    File input = File::open(dir_.file("packed"), Access::ReadOnly);
    File output = File::create(dir_.file("unpacked"));
    Codec codec;
    return codec.lzwExpand(input, output, 0, *expandArea_, maxWidth, progress);
  }

  std::string compress(const std::string& data, int maxWidth = MaxCodeWidth) {
    writeFile(dir_.file("plain"), data);
    EXPECT_EQ(compressPlain(maxWidth).status, Status::Completed);
    return readFile(dir_.file("packed"));
  }

  Status expand(const std::string& stream, std::string& result, int maxWidth = MaxCodeWidth) {
    writeFile(dir_.file("packed"), stream);
    const Status status = expandPacked(maxWidth).status;
    result = readFile(dir_.file("unpacked"));
    return status;
  }

  // The shortest start of `source` whose stream is at least `length` bytes.
  std::string inputWithStreamLength(const std::string& source, std::size_t length) {
    std::size_t low = 1, high = source.size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (compress(source.substr(0, mid)).size() >= length) high = mid;
      else low = mid + 1;
    }
    return source.substr(0, low);
  }

  // The stream is the one the format defines, and it expands back.
  void Verify(const std::string& data, int maxWidth = MaxCodeWidth) {
    const std::string stream = compress(data, maxWidth);
    EXPECT_TRUE(sameBytes(stream, referenceStream(data, maxWidth))) << "compressing";
    std::string back;
    EXPECT_EQ(expand(stream, back, maxWidth), Status::Completed);
    EXPECT_TRUE(sameBytes(back, data)) << "expanding";
  }

  // Runs `work` in a child process with a limit on the size of the files it
  // writes (-1: none); returns the Status of its outcome and everything the
  // child wrote to standard output and error: the reason line of its disk
  // error, printed here, and nothing from the codec, which shows nothing.
  std::pair<Status, std::string> inChild(const std::function<Outcome()>& work, long long fileSizeLimit = -1) {
    const test_support::RunResult r = test_support::runInChild(
        [&] {
          const Outcome outcome = work();
          if (outcome.diskError) {
            const std::string line =
                platform::reasonText(outcome.diskError->code(), outcome.diskError->path()) + "\n";
            ::write(STDERR_FILENO, line.data(), line.size());
          }
          return static_cast<int>(outcome.status);
        },
        {.fileSizeLimit = fileSizeLimit});
    return {static_cast<Status>(r.status), r.output + r.errors};
  }

  // compressPlain and expandPacked in a child under a limit on the size of
  // the files written (inChild).
  std::pair<Status, std::string> compressUnderLimit(long long fileSizeLimit) {
    return inChild([&] { return compressPlain(); }, fileSizeLimit);
  }
  std::pair<Status, std::string> expandUnderLimit(long long fileSizeLimit) {
    return inChild([&] { return expandPacked(); }, fileSizeLimit);
  }

  test_support::ScratchDirectory dir_;
  std::unique_ptr<CompressWorkArea> compressArea_ = std::make_unique<CompressWorkArea>();
  std::unique_ptr<ExpandWorkArea> expandArea_ = std::make_unique<ExpandWorkArea>();
};

TEST_F(CodecTest, ShortInputsGiveTheStreamsOfTheFormat) {
  struct Case {
    std::string data;
    std::string stream;
  } cases[] = {
      // ClearCode, 97, 98, 99, EndCode; defines 258 = "ab" and 259 = "bc".
      {"abc", bytes({0x00, 0xC3, 0x88, 0x19, 0x13, 0x10})},
      // ClearCode, 97, 258 (the code it defines itself: "aa"), 97, EndCode.
      {"aaaa", bytes({0x00, 0xC3, 0x08, 0x0C, 0x13, 0x10})},
      // ClearCode, 97, EndCode: 27 bits.
      {"a", bytes({0x00, 0xC3, 0x04, 0x04})},
      // ClearCode, EndCode: no data code, so it reads back empty.
      {"", bytes({0x00, 0x03, 0x02})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("input \"" + c.data + "\"");
    EXPECT_EQ(compress(c.data), c.stream);
    std::string back;
    EXPECT_EQ(expand(c.stream, back), Status::Completed);
    EXPECT_EQ(back, c.data);
  }
}

TEST_F(CodecTest, TheOldStreamOfAnEmptyInputStillGivesOneZeroByte) {
  std::string back;
  // ClearCode, 0, EndCode: what an empty input once gave.
  EXPECT_EQ(expand(bytes({0x00, 0x01, 0x04, 0x04}), back), Status::Completed);
  EXPECT_EQ(back, std::string(1, '\0'));
}

TEST_F(CodecTest, FortyThousandEqualBytesTake325Bytes) {
  const std::string data(40000, 'x');
  const std::string stream = compress(data);
  EXPECT_EQ(stream.size(), 325u);
  Verify(data);
}

TEST_F(CodecTest, WidthsGrowAtTheTableAndAFullCycleEndsWithA13BitClearCode) {
  const std::string data = randomBytes(12000, 7);
  const std::string stream = compress(data);
  ASSERT_TRUE(sameBytes(stream, referenceStream(data)));
  // Taken apart by the width table alone: codes[n] is data code n of the first cycle.
  const std::vector<CodeAt> codes = codesOfStream(stream);
  ASSERT_GT(codes.size(), MaxCycleCodes + 3);
  ASSERT_EQ(codes.back().code, EndCode);
  for (std::uint32_t n : {255u, 767u, 1791u, 3839u}) {
    SCOPED_TRACE("data code " + std::to_string(n));
    EXPECT_EQ(codes[n].width + 1, codes[n + 1].width);
    EXPECT_LT(codes[n].code, n + 257);  // a code defined before it, or a literal
  }
  EXPECT_EQ(codes[1].width, 9);
  EXPECT_EQ(codes[3840].width, 13);
  EXPECT_EQ(codes[MaxCycleCodes + 1], (CodeAt{ClearCode, 13}));
  EXPECT_EQ(codes[MaxCycleCodes + 2].width, 9);
  EXPECT_LT(codes[MaxCycleCodes + 2].code, LiteralCount);
  for (std::size_t i = 1; i <= MaxCycleCodes; ++i) ASSERT_NE(codes[i].code, ClearCode) << i;

  std::string back;
  EXPECT_EQ(expand(stream, back), Status::Completed);
  EXPECT_TRUE(sameBytes(back, data));
}

// Data code 3839 of an even cycle is the one widening point at which an
// EndCode of the old, narrow width would end on a byte boundary: only there
// the two widths give different bytes.
constexpr std::size_t AlignedWideningPoint = MaxCycleCodes + 3839;

TEST_F(CodecTest, InputsThatEndAtAWideningPointRoundTrip) {
  const std::string source = randomBytes(16000, 11);
  const std::uint32_t points[] = {1,
                                  2,
                                  254,
                                  255,
                                  256,
                                  767,
                                  768,
                                  1791,
                                  1792,
                                  3839,
                                  3840,
                                  7934,
                                  7935,
                                  7936,
                                  AlignedWideningPoint,
                                  AlignedWideningPoint + 1};
  for (std::uint32_t n : points) {
    SCOPED_TRACE("data codes " + std::to_string(n));
    const std::string data = inputWithDataCodes(source, n);
    Verify(data);
    // The EndCode has the width the reader takes after data code n.
    const std::vector<CodeAt> codes = codesOfStream(compress(data));
    ASSERT_FALSE(codes.empty());
    const std::uint32_t inCycle = n <= MaxCycleCodes ? n : n - MaxCycleCodes;
    EXPECT_EQ(codes.back(), (CodeAt{EndCode, widthOfDataCode(inCycle + 1)}));
  }
}

TEST_F(CodecTest, AnEndCodeOfTheOldNarrowWidthIsStillRead) {
  const std::string source = randomBytes(16000, 13);
  const std::size_t points[] = {255, 767, 1791, 3839, AlignedWideningPoint};
  for (std::size_t n : points) {
    SCOPED_TRACE("data codes " + std::to_string(n));
    const std::string data = inputWithDataCodes(source, n);
    const std::vector<CodeAt> codes = referenceCodes(data, MaxCodeWidth, true);
    const std::string narrow = packCodes(codes);
    std::size_t bits = 0;
    for (const CodeAt& c : codes) bits += static_cast<std::size_t>(c.width);
    // Here the reader wants one bit more than the file holds.
    if (n == AlignedWideningPoint) {
      EXPECT_EQ(bits, narrow.size() * 8);
    }
    std::string back;
    EXPECT_EQ(expand(narrow, back), Status::Completed);
    EXPECT_TRUE(sameBytes(back, data));
    // Whatever follows the stream gives the top bit of the code so read.
    EXPECT_EQ(expand(narrow + bytes({0xFF, 0xFF}), back), Status::Completed);
    EXPECT_TRUE(sameBytes(back, data));
  }
}

// The codec reads and writes in pieces of CodecBufferSize bytes, and the
// compressor writes its stream in pieces that end near CompressFlushOffset:
// inputs, streams and expansions one below, at and one above each boundary.
TEST_F(CodecTest, RoundTripsOnTheBufferBoundaries) {
  constexpr std::size_t B = CodecBufferSize;
  constexpr std::size_t F = CompressFlushOffset;
  std::vector<std::pair<std::string, std::string>> inputs;
  for (std::size_t n : {B - 1, B, B + 1, 2 * B}) {
    inputs.push_back({"random, " + std::to_string(n) + " bytes", randomBytes(n, static_cast<unsigned>(n))});
    inputs.push_back({"zeros, " + std::to_string(n) + " bytes", std::string(n, '\0')});
  }
  // Streams of these lengths: the expander's reads, the compressor's pieces.
  // The stream's length follows from its number of data codes alone, and
  // 13-bit codes skip some lengths: then the stream is one byte longer.
  const std::string text = textLike(7 * B, 9);
  for (std::size_t length : {F - 1, F, F + 1, F + 2, B - 1, B, B + 1}) {
    const std::string data = inputWithStreamLength(text, length);
    const std::size_t got = compress(data).size();
    ASSERT_TRUE(got == length || got == length + 1) << length;
    inputs.push_back({"a stream of " + std::to_string(got) + " bytes", data});
  }
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    Verify(data);
  }
}

TEST_F(CodecTest, RoundTripsAcrossBufferRefills) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"random 100000", randomBytes(100000, 5)},
      {"four byte values 50000", randomBytes(50000, 6, std::string_view("\0\1\2\3", 4))},
      {"text 200000", textLike(200000, 7)},
      {"zeros across several buffers", std::string(4 * CodecBufferSize + 1000, '\0')},
      {"strings seen last a window and more before",
       "abcdabcdabcd" + std::string(ExpandWindowSize + ExpandHistory, '\0') + "abcdabcdabcd" + textLike(5000, 8)},
      {"two bytes alternating",
       [] {
         std::string s;
         for (int i = 0; i < 60000; ++i) s += (i % 2 ? '\xFF' : '\x00');
         return s;
       }()},
      {"every byte value",
       [] {
         std::string s;
         for (int i = 0; i < 70000; ++i) s += static_cast<char>((i * 7 + i / 256) & 0xFF);
         return s;
       }()},
  };
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    Verify(data);
  }
}

// The expansion goes out in whole pieces of CodecBufferSize bytes, the last
// one with the rest, and a full piece only once a further byte follows it:
// under a limit of k pieces, an expansion of up to k pieces completes, and
// one a byte longer keeps exactly the k pieces.
TEST_F(CodecTest, TheExpansionIsWrittenInPiecesOfTheBufferSize) {
  constexpr std::size_t B = CodecBufferSize;
  struct Case {
    std::size_t length;
    std::size_t limit;
    Status status;
    std::size_t kept;
  } cases[] = {
      {B - 1, B, Status::Completed, B - 1},
      {B, B, Status::Completed, B},
      {B + 1, B, Status::DiskError, B},
      {2 * B, 2 * B, Status::Completed, 2 * B},
      {2 * B + 1, 2 * B, Status::DiskError, 2 * B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, at most " + std::to_string(c.limit));
    const std::string data = textLike(c.length, 65);
    writeFile(dir_.file("packed"), compress(data));
    const auto [status, printed] = expandUnderLimit(static_cast<long long>(c.limit));
    EXPECT_EQ(status, c.status) << printed;
    EXPECT_TRUE(sameBytes(readFile(dir_.file("unpacked")), data.substr(0, c.kept)));
  }
}

// Progress: every read is told, with its length, the last 0 at the end of
// the input; the stream's pieces likewise when it is expanded.
TEST_F(CodecTest, EveryPieceReadIsToldToTheProgress) {
  constexpr std::size_t B = CodecBufferSize;
  const std::string data = randomBytes(3 * B + B / 2, 66);
  writeFile(dir_.file("plain"), data);
  std::vector<std::uint64_t> pieces;
  const Progress count = [&pieces](std::uint64_t bytes) { pieces.push_back(bytes); };
  ASSERT_EQ(compressPlain(MaxCodeWidth, NoStreamLimit, count).status, Status::Completed);
  EXPECT_EQ(pieces, (std::vector<std::uint64_t>{B, B, B, B / 2, 0}));

  const std::size_t streamLength = readFile(dir_.file("packed")).size();
  ASSERT_GT(streamLength, 4 * B);
  pieces.clear();
  ASSERT_EQ(expandPacked(MaxCodeWidth, count).status, Status::Completed);
  ASSERT_GE(pieces.size(), 5u);
  EXPECT_EQ(std::vector<std::uint64_t>(pieces.begin(), pieces.begin() + 4),
            (std::vector<std::uint64_t>{B, B, B, B}));
  std::uint64_t total = 0;
  for (std::uint64_t piece : pieces) total += piece;
  EXPECT_EQ(total, streamLength);
}

// Like a program file: runs of zeros of every length up to a page, short
// repeated words, text and noise, in random order. Its runs give long series
// of consecutive codes, whose neighbouring slots other strings probe past.
std::string executableLike(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  // The engine's values have 32 bits: a seed of the helpers takes them whole.
  const auto draw = [&rng] { return static_cast<unsigned>(rng()); };
  std::string s;
  while (s.size() < n) {
    switch (draw() % 4) {
      case 0: s.append(1 + draw() % 4096, '\0'); break;
      case 1: s += test_support::repeated(randomBytes(4, draw()), 4 + draw() % 200); break;
      case 2: s += textLike(1 + draw() % 2000, draw()); break;
      default: s += randomBytes(1 + draw() % 3000, draw()); break;
    }
  }
  s.resize(n);
  return s;
}

TEST_F(CodecTest, TheStreamIsTheReferenceStreamOnEveryKindOfInput) {
  const std::string random = randomBytes(3 * CodecBufferSize + 5, 71);
  const std::string text = textLike(3 * CodecBufferSize + 5, 72);
  // The shortest start of a random input whose stream reaches the piece
  // boundary of the output buffer; one byte less stays short of it.
  const std::string pieceSource = randomBytes(60000, 73);
  const std::size_t pieceInput = [&] {
    std::size_t low = 1, high = pieceSource.size();
    while (low < high) {
      const std::size_t mid = (low + high) / 2;
      if (referenceStream(pieceSource.substr(0, mid)).size() >= CompressFlushOffset) high = mid;
      else low = mid + 1;
    }
    return low;
  }();
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"one byte", "\xFF"},
      {"random, one read less a byte", random.substr(0, CodecBufferSize - 1)},
      {"random, one read", random.substr(0, CodecBufferSize)},
      {"random, one read and a byte", random.substr(0, CodecBufferSize + 1)},
      {"random, three reads and more", random},
      {"text, two reads", text.substr(0, 2 * CodecBufferSize)},
      {"text, three reads and more", text},
      {"random, the stream short of the piece boundary", pieceSource.substr(0, pieceInput - 1)},
      {"random, the stream at the piece boundary", pieceSource.substr(0, pieceInput)},
      {"like a program file", executableLike(600000, 74)},
      {"zeros over several reads", std::string(5 * CodecBufferSize + 3, '\0')},
      {"a short period", test_support::repeated("abcabd", 400000)},
      {"every byte value in turn",
       [] {
         std::string s;
         for (int i = 0; i < 300000; ++i) s += static_cast<char>(i & 0xFF);
         return s;
       }()},
      {"small alphabet", randomBytes(250000, 75, test_support::SmallAlphabet)},
  };
  for (const auto& [name, data] : inputs) {
    SCOPED_TRACE(name);
    Verify(data);
  }
}

TEST_F(CodecTest, SmallerMaximumWidthsRoundTrip) {
  const std::string data = textLike(30000, 21) + randomBytes(3000, 22);
  for (int maxWidth = MinCodeWidth; maxWidth <= MaxCodeWidth; ++maxWidth) {
    SCOPED_TRACE("maxWidth " + std::to_string(maxWidth));
    Verify(data, maxWidth);
  }
}

TEST_F(CodecTest, TheStreamStartsAtItsOffset) {
  const std::string data = textLike(20000, 31);
  const std::string header = "header bytes that stay";
  writeFile(dir_.file("plain"), data);
  writeFile(dir_.file("packed"), header);
  {
    File input = File::open(dir_.file("plain"), Access::ReadOnly);
    File output = File::open(dir_.file("packed"), Access::ReadWrite);
    Codec codec;
    ASSERT_EQ(
        codec.lzwCompress(input, output, static_cast<std::uint32_t>(header.size()), *compressArea_, MaxCodeWidth)
            .status,
        Status::Completed);
  }
  const std::string packed = readFile(dir_.file("packed"));
  EXPECT_TRUE(sameBytes(packed, header + referenceStream(data)));
  {
    File input = File::open(dir_.file("packed"), Access::ReadOnly);
    File output = File::create(dir_.file("unpacked"));
    Codec codec;
    ASSERT_EQ(codec.lzwExpand(input, output, static_cast<std::uint32_t>(header.size()), *expandArea_, MaxCodeWidth)
                  .status,
              Status::Completed);
  }
  EXPECT_TRUE(sameBytes(readFile(dir_.file("unpacked")), data));
}

TEST_F(CodecTest, DamagedStreamsEndAsDamaged) {
  // A full cycle of data codes from a real input, without its ClearCode.
  std::vector<CodeAt> fullCycle = referenceCodes(inputWithDataCodes(randomBytes(12000, 41), 7935));
  fullCycle.pop_back();  // its EndCode
  std::vector<CodeAt> overfull = fullCycle;
  overfull.push_back({65, 13});  // a 7936th data code where the ClearCode belongs
  overfull.push_back({EndCode, 13});

  const std::string abc = bytes({0x00, 0xC3, 0x88, 0x19, 0x13, 0x10});
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"an empty file", ""},
      {"a literal before any ClearCode", packCodes({{97, 9}, {EndCode, 9}})},
      {"a string code first after the ClearCode", packCodes({{ClearCode, 9}, {258, 9}, {EndCode, 9}})},
      {"a ClearCode right after the ClearCode",
       packCodes({{ClearCode, 9}, {ClearCode, 9}, {97, 9}, {EndCode, 9}})},
      {"259 when the next free code is 258", packCodes({{ClearCode, 9}, {97, 9}, {259, 9}, {EndCode, 9}})},
      {"511 when the next free code is 260",
       packCodes({{ClearCode, 9}, {97, 9}, {98, 9}, {99, 9}, {511, 9}, {EndCode, 9}})},
      {"abc without its last byte (EndCode cut short)", abc.substr(0, 5)},
      {"abc without its EndCode", abc.substr(0, 4)},
      {"a literal and no EndCode", packCodes({{ClearCode, 9}, {97, 9}})},
      {"7936 data codes without a ClearCode", packCodes(overfull)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string back;
    EXPECT_EQ(expand(c.stream, back), Status::Damaged);
  }
}

TEST_F(CodecTest, EveryCutAndManyFlippedBitsEndWithoutHarm) {
  const std::string data = textLike(3000, 51) + randomBytes(600, 52);
  const std::string stream = compress(data);
  std::string back;
  for (std::size_t length = 0; length < stream.size(); ++length)
    ASSERT_EQ(expand(stream.substr(0, length), back), Status::Damaged) << length;

  std::mt19937 rng(53);
  for (int round = 0; round < 1500; ++round) {
    std::string bent = stream;
    const std::size_t bit = rng() % (bent.size() * 8);
    bent[bit / 8] = static_cast<char>(bent[bit / 8] ^ (1 << (bit % 8)));
    const Status status = expand(bent, back);
    ASSERT_TRUE(status == Status::Completed || status == Status::Damaged) << bit;
  }
  // Noise behind a ClearCode: whatever it says, the reader ends.
  for (unsigned round = 0; round < 300; ++round) {
    const std::string noise = bytes({0x00, 0x02}) + randomBytes(1 + rng() % 20000, 54 + round);
    const Status status = expand(noise, back);
    ASSERT_TRUE(status == Status::Completed || status == Status::Damaged) << round;
  }
}

TEST_F(CodecTest, AWriteErrorWhileCompressingKeepsThePiecesWrittenBefore) {
  const std::string data = randomBytes(4 * CodecBufferSize, 61);
  const std::vector<CodeAt> codes = referenceCodes(data);
  std::size_t put = 0;
  while (bytesWrittenAfter(codes, put) == 0) ++put;
  const std::size_t firstPiece = bytesWrittenAfter(codes, put);
  ASSERT_TRUE(firstPiece == CompressFlushOffset || firstPiece == CompressFlushOffset + 1);
  writeFile(dir_.file("plain"), data);

  const auto [status, printed] =
      compressUnderLimit(static_cast<long long>(firstPiece));  // the second piece finds no room at all

  EXPECT_EQ(status, Status::DiskError);
  EXPECT_EQ(printed, WriteErrorReason + dir_.file("packed") + "\n");
  EXPECT_TRUE(sameBytes(readFile(dir_.file("packed")), packCodes(codes).substr(0, firstPiece)));
}

TEST_F(CodecTest, AWriteErrorWhileExpandingKeepsThePiecesWrittenBefore) {
  const std::string data = textLike(6 * CodecBufferSize, 62);
  writeFile(dir_.file("packed"), compress(data));
  const auto [status, printed] = expandUnderLimit(static_cast<long long>(2 * CodecBufferSize));
  EXPECT_EQ(status, Status::DiskError);
  EXPECT_EQ(printed, WriteErrorReason + dir_.file("unpacked") + "\n");
  EXPECT_TRUE(sameBytes(readFile(dir_.file("unpacked")), data.substr(0, 2 * CodecBufferSize)));
}

// Memory of the test process, read as a file: the codec reads `data` and
// then meets an unmapped page, where the read fails with an I/O error.
// The region lies below 4 GiB, so that its address fits a stream offset.
class FailingRegion {
 public:
  explicit FailingRegion(const std::string& data) : size_(data.size() + 4 * CodecBufferSize) {
    for (std::uintptr_t at = 0x40000000; at < 0xC0000000 && base_ == nullptr; at += 0x1000000) {
      void* p = ::mmap(reinterpret_cast<void*>(at), size_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
      if (p != MAP_FAILED) base_ = static_cast<char*>(p);
    }
    if (base_ == nullptr) return;
    std::memcpy(base_, data.data(), data.size());
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (data.size() + page - 1) / page * page;
    ::munmap(base_ + mapped, size_ - mapped);
    size_ = mapped;
  }
  ~FailingRegion() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  bool ok() const { return base_ != nullptr; }
  std::uint32_t address() const { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(base_)); }

 private:
  std::size_t size_;
  char* base_ = nullptr;
};

TEST_F(CodecTest, AReadErrorWhileCompressingKeepsThePiecesWrittenBefore) {
  const std::string data = randomBytes(2 * CodecBufferSize, 63);
  FailingRegion region(data);
  ASSERT_TRUE(region.ok());
  const auto [status, printed] = inChild([&] {
    File input = File::open("/proc/self/mem", Access::ReadOnly);
    input.seek(region.address());
    File output = File::create(dir_.file("packed"));
    Codec codec;
    return codec.lzwCompress(input, output, 0, *compressArea_, MaxCodeWidth);
  });
  EXPECT_EQ(status, Status::DiskError);
  EXPECT_EQ(printed, ReadErrorReason);
  // All codes but the last data code and the EndCode were put before the
  // failing read; of them, the full pieces reached the file.
  const std::vector<CodeAt> codes = referenceCodes(data);
  const std::size_t kept = bytesWrittenAfter(codes, codes.size() - 2);
  ASSERT_GE(kept, 2 * CompressFlushOffset);
  EXPECT_TRUE(sameBytes(readFile(dir_.file("packed")), packCodes(codes).substr(0, kept)));
}

TEST_F(CodecTest, AReadErrorWhileExpandingKeepsThePiecesWrittenBefore) {
  const std::string data = textLike(16 * CodecBufferSize, 64);
  const std::string stream = compress(data);
  ASSERT_GT(stream.size(), 2 * CodecBufferSize);
  FailingRegion region(stream.substr(0, CodecBufferSize));
  ASSERT_TRUE(region.ok());
  const auto [status, printed] = inChild([&] {
    File input = File::open("/proc/self/mem", Access::ReadOnly);
    File output = File::create(dir_.file("unpacked"));
    Codec codec;
    return codec.lzwExpand(input, output, region.address(), *expandArea_, MaxCodeWidth);
  });
  EXPECT_EQ(status, Status::DiskError);
  EXPECT_EQ(printed, ReadErrorReason);
  const std::string kept = readFile(dir_.file("unpacked"));
  EXPECT_GT(kept.size(), 0u);
  EXPECT_EQ(kept.size() % CodecBufferSize, 0u);
  EXPECT_TRUE(sameBytes(kept, data.substr(0, kept.size())));
}

// A limit on the stream's length: reached, the compression is given up
// before a piece that would reach it is written; not reached, the stream is
// exactly the one without a limit.
TEST_F(CodecTest, AStreamThatReachesItsLimitIsGivenUp) {
  for (const std::string& data : {randomBytes(50000, 71), textLike(100000, 72), std::string("abc")}) {
    const std::string full = compress(data);
    struct Case {
      std::uint64_t limit;
      Status status;
    };
    for (const Case& c : {Case{full.size() + 1, Status::Completed}, Case{full.size(), Status::NotSmaller},
                          Case{full.size() / 2, Status::NotSmaller}, Case{1, Status::NotSmaller}}) {
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, limit " + std::to_string(c.limit));
      EXPECT_EQ(compressPlain(MaxCodeWidth, c.limit).status, c.status);
      const std::string written = readFile(dir_.file("packed"));
      if (c.status == Status::Completed) {
        EXPECT_TRUE(sameBytes(written, full));
      } else {
        EXPECT_LT(written.size(), c.limit);
        EXPECT_TRUE(sameBytes(written, full.substr(0, written.size())));
      }
    }
  }
}

}  // namespace
}  // namespace lzw
