#include "lzw/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_support/data.h"
#include "test_support/lzw_reference.h"

namespace lzw {
namespace {

using test_support::randomBytes;
using test_support::lzw_reference::CodeAt;
using test_support::lzw_reference::codesOfStream;
using test_support::lzw_reference::packCodes;
using test_support::lzw_reference::referenceCodes;
using test_support::lzw_reference::referenceStream;
using test_support::lzw_reference::widthOfDataCode;

constexpr std::size_t WholeInput = std::numeric_limits<std::size_t>::max();

std::span<const std::uint8_t> spanOf(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Takes everything up to `capacity` bytes, then fails; keeps what it took
// and the length of every piece it was handed.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t capacity) : capacity_(capacity) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    pieces.push_back(bytes.size());
    if (kept.size() + bytes.size() > capacity_) return false;
    kept.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }
  std::string kept;
  std::vector<std::size_t> pieces;

 private:
  std::size_t capacity_;
};

// Gives `bytes` in pieces of `pieceLength`, then fails instead of ending.
class FailingSource final : public ByteSource {
 public:
  FailingSource(std::string bytes, std::size_t pieceLength)
      : bytes_(std::move(bytes)), source_(spanOf(bytes_), pieceLength) {}
  bool next(std::span<const std::uint8_t>& piece) override { return source_.next(piece) && !piece.empty(); }

 private:
  const std::string bytes_;
  SpanSource source_;
};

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
  // The core's stream of `data`, taken in pieces of `pieceLength` bytes.
  std::string compress(const std::string& data, int maxWidth = MaxCodeWidth,
                       std::size_t pieceLength = WholeInput) {
    SpanSource input(spanOf(data), pieceLength);
    VectorSink output;
    EXPECT_EQ(lzwCompress(input, output, *compressArea_, maxWidth).status, Status::Completed);
    return textOf(output.bytes());
  }

  Status expand(const std::string& stream, std::string& result, int maxWidth = MaxCodeWidth,
                std::size_t pieceLength = WholeInput) {
    SpanSource input(spanOf(stream), pieceLength);
    VectorSink output;
    const Status status = lzwExpand(input, output, *expandArea_, maxWidth).status;
    result = textOf(output.bytes());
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

  // The stream is the one the format defines, and it expands back, whether
  // the input comes whole, in pieces of the size a file is read in, or in
  // pieces of a few bytes, which end inside codes and inside the 8-byte
  // loads of the reader.
  void Verify(const std::string& data, int maxWidth = MaxCodeWidth) {
    const std::string expected = referenceStream(data, maxWidth);
    for (std::size_t piece : {WholeInput, CodecBufferSize, std::size_t{3}}) {
      SCOPED_TRACE("pieces of " + (piece == WholeInput ? std::string("all") : std::to_string(piece)));
      const std::string stream = compress(data, maxWidth, piece);
      EXPECT_TRUE(sameBytes(stream, expected)) << "compressing";
      std::string back;
      EXPECT_EQ(expand(expected, back, maxWidth, piece), Status::Completed);
      EXPECT_TRUE(sameBytes(back, data)) << "expanding";
    }
  }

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
// an output that takes k pieces completes an expansion of up to k pieces,
// and keeps exactly the k pieces of one a byte longer.
TEST_F(CodecTest, TheExpansionIsWrittenInPiecesOfTheBufferSize) {
  constexpr std::size_t B = CodecBufferSize;
  struct Case {
    std::size_t length;
    std::size_t capacity;
    Status status;
    std::vector<std::size_t> pieces;
  } cases[] = {
      {B - 1, B, Status::Completed, {B - 1}},
      {B, B, Status::Completed, {B}},
      {B + 1, B, Status::DiskError, {B, 1}},
      {2 * B, 2 * B, Status::Completed, {B, B}},
      {2 * B + 1, 2 * B, Status::DiskError, {B, B, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + " bytes, room for " + std::to_string(c.capacity));
    const std::string data = textLike(c.length, 65);
    const std::string stream = compress(data);
    SpanSource input(spanOf(stream));
    FailingSink output(c.capacity);
    EXPECT_EQ(lzwExpand(input, output, *expandArea_, MaxCodeWidth).status, c.status);
    EXPECT_EQ(output.pieces, c.pieces);
    EXPECT_TRUE(sameBytes(output.kept, data.substr(0, std::min(c.length, c.capacity))));
  }
}

// Progress: every piece taken is told, with its length, the last 0 at the
// end of the input; the stream's pieces likewise when it is expanded.
TEST_F(CodecTest, EveryPieceTakenIsToldToTheProgress) {
  constexpr std::size_t B = CodecBufferSize;
  const std::string data = randomBytes(3 * B + B / 2, 66);
  std::vector<std::uint64_t> pieces;
  const Progress count = [&pieces](std::uint64_t bytes) { pieces.push_back(bytes); };
  SpanSource input(spanOf(data), B);
  VectorSink stream;
  ASSERT_EQ(lzwCompress(input, stream, *compressArea_, MaxCodeWidth, NoStreamLimit, count).status,
            Status::Completed);
  EXPECT_EQ(pieces, (std::vector<std::uint64_t>{B, B, B, B / 2, 0}));

  ASSERT_GT(stream.bytes().size(), 4 * B);
  pieces.clear();
  SpanSource streamInput(stream.bytes(), B);
  VectorSink back;
  ASSERT_EQ(lzwExpand(streamInput, back, *expandArea_, MaxCodeWidth, count).status, Status::Completed);
  ASSERT_GE(pieces.size(), 5u);
  EXPECT_EQ(std::vector<std::uint64_t>(pieces.begin(), pieces.begin() + 4),
            (std::vector<std::uint64_t>{B, B, B, B}));
  std::uint64_t total = 0;
  for (std::uint64_t piece : pieces) total += piece;
  EXPECT_EQ(total, stream.bytes().size());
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

// An output that fails keeps the pieces it took before; the codec stops
// at once, without writing what it still held.
TEST_F(CodecTest, AFailingOutputKeepsThePiecesWrittenBefore) {
  const std::string data = randomBytes(4 * CodecBufferSize, 61);
  const std::vector<CodeAt> codes = referenceCodes(data);
  std::size_t put = 0;
  while (bytesWrittenAfter(codes, put) == 0) ++put;
  const std::size_t firstPiece = bytesWrittenAfter(codes, put);
  ASSERT_TRUE(firstPiece == CompressFlushOffset || firstPiece == CompressFlushOffset + 1);
  {
    SpanSource input(spanOf(data));
    FailingSink output(firstPiece);  // the second piece finds no room at all
    EXPECT_EQ(lzwCompress(input, output, *compressArea_, MaxCodeWidth).status, Status::DiskError);
    EXPECT_EQ(output.pieces.size(), 2u);
    EXPECT_TRUE(sameBytes(output.kept, packCodes(codes).substr(0, firstPiece)));
  }
  {
    const std::string text = textLike(6 * CodecBufferSize, 62);
    const std::string stream = compress(text);
    SpanSource input(spanOf(stream));
    FailingSink output(2 * CodecBufferSize + 10);
    EXPECT_EQ(lzwExpand(input, output, *expandArea_, MaxCodeWidth).status, Status::DiskError);
    EXPECT_EQ(output.pieces.size(), 3u);
    EXPECT_TRUE(sameBytes(output.kept, text.substr(0, 2 * CodecBufferSize)));
  }
}

// An input that fails ends the work at once: what the output took stays,
// what was still buffered is lost, and the failure is no damage.
TEST_F(CodecTest, AFailingInputEndsTheWorkAtOnce) {
  {
    const std::string data = randomBytes(2 * CodecBufferSize, 63);
    FailingSource input(data, CodecBufferSize);
    VectorSink output;
    EXPECT_EQ(lzwCompress(input, output, *compressArea_, MaxCodeWidth).status, Status::DiskError);
    // All codes but the last data code and the EndCode were put before the
    // failing read; of them, the full pieces reached the output.
    const std::vector<CodeAt> codes = referenceCodes(data);
    const std::size_t kept = bytesWrittenAfter(codes, codes.size() - 2);
    ASSERT_GE(kept, 2 * CompressFlushOffset);
    EXPECT_TRUE(sameBytes(textOf(output.bytes()), packCodes(codes).substr(0, kept)));
  }
  {
    const std::string data = textLike(16 * CodecBufferSize, 64);
    const std::string stream = compress(data);
    ASSERT_GT(stream.size(), 2 * CodecBufferSize);
    FailingSource input(stream.substr(0, CodecBufferSize), CodecBufferSize);
    VectorSink output;
    EXPECT_EQ(lzwExpand(input, output, *expandArea_, MaxCodeWidth).status, Status::DiskError);
    const std::string kept = textOf(output.bytes());
    EXPECT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.size() % CodecBufferSize, 0u);
    EXPECT_TRUE(sameBytes(kept, data.substr(0, kept.size())));
  }
  {
    // Failing right away, before any byte.
    FailingSource compressed("", 1);
    VectorSink output;
    EXPECT_EQ(lzwCompress(compressed, output, *compressArea_, MaxCodeWidth).status, Status::DiskError);
    FailingSource expanded("", 1);
    EXPECT_EQ(lzwExpand(expanded, output, *expandArea_, MaxCodeWidth).status, Status::DiskError);
  }
}

// A limit on the stream's length: reached, the compression is given up
// before a piece that would reach it is written; not reached, the stream is
// exactly the one without a limit.
TEST_F(CodecTest, AStreamThatReachesItsLimitIsGivenUp) {
  for (const std::string& data : {randomBytes(150000, 71), textLike(300000, 72), std::string("abc")}) {
    const std::string full = compress(data);
    struct Case {
      std::uint64_t limit;
      Status status;
    };
    for (const Case& c : {Case{full.size() + 1, Status::Completed}, Case{full.size(), Status::NotSmaller},
                          Case{full.size() / 2, Status::NotSmaller}, Case{1, Status::NotSmaller}}) {
      SCOPED_TRACE(std::to_string(data.size()) + " bytes, limit " + std::to_string(c.limit));
      SpanSource input(spanOf(data));
      VectorSink output;
      EXPECT_EQ(lzwCompress(input, output, *compressArea_, MaxCodeWidth, c.limit).status, c.status);
      const std::string written = textOf(output.bytes());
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
