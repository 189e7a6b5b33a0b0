// The header writer and reader, on bytes in memory: the stored layout byte
// by byte, the key bytes, reading back, and a parser that stays inside its
// tables whatever a damaged file claims.
#include "container/header.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "container/container_format.h"
#include "container/scrambler.h"

namespace container {
namespace {

// The names an encoding's header carries, as the command line gave them.
const std::string SourceName = "src.txt";
const std::string TargetName = "a-very-long-target-name.qox";

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::unique_ptr<CodingState> encodingState(const std::string& password, std::int32_t depth, char packFlag = '0') {
  auto state = std::make_unique<CodingState>();
  state->password = password;
  state->keyDepth = depth;
  state->packFlag = packFlag;
  return state;
}

// The header that buildHeader makes for `state`, as it is stored: the first
// bytes of the buffer, as many as it says.
Bytes built(CodingState& state, const std::string& sourceName = SourceName,
            const std::string& targetName = TargetName) {
  const std::size_t length = buildHeader(state, sourceName, targetName);
  EXPECT_EQ(static_cast<std::int32_t>(length), state.headerLength);
  return Bytes(state.headerBuffer.begin(), state.headerBuffer.begin() + static_cast<long>(length));
}

// The plain byte behind stored byte `b` at position `p`, by the stored
// format's own rule (position added, then the three masks), independent of
// the code under test.
std::uint8_t unscrambled(std::uint8_t b, std::size_t p) {
  return static_cast<std::uint8_t>((b ^ HeaderMaskA ^ HeaderMaskB ^ HeaderMaskC) - p);
}

// The plain header behind stored bytes: the signature as it is, the rest
// unscrambled.
Bytes plainFromStored(const Bytes& stored) {
  Bytes plain(stored);
  for (std::size_t i = 10; i < plain.size(); ++i) plain[i] = unscrambled(stored[i], i + 1);
  return plain;
}

// Header positions `first` to `first + count - 1` (1-based) of `plain`.
Bytes slice(const Bytes& plain, int first, std::size_t count) {
  return Bytes(plain.begin() + (first - 1), plain.begin() + (first - 1) + static_cast<long>(count));
}

Bytes spaces(std::size_t n) { return Bytes(n, ' '); }

Bytes int32(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4) { return {b1, b2, b3, b4}; }

// Reads the header back from its stored bytes the way the pipelines do and
// checks that the buffer holds the plain header at every position from 11 on.
void expectReadBack(CodingState& state, const Bytes& stored, const Bytes& plain) {
  const std::uint16_t length = probeHeaderLength(state, stored);
  EXPECT_EQ(length, plain.size());
  readHeader(state, stored, length);
  for (std::size_t i = 10; i < plain.size(); ++i) {
    ASSERT_EQ(state.headerBuffer[i], plain[i]) << "position " << i + 1;
  }
}

// The stored header with `patch` written over it, as a pipeline does once
// the payload is written.
Bytes patched(Bytes stored, const std::array<HeaderPatchByte, 5>& patch) {
  for (const HeaderPatchByte& b : patch) stored.at(static_cast<std::size_t>(b.offset)) = b.value;
  return stored;
}

// The header of every shape, its positions spelled out: the worked layout
// (P = 3, D = 5), the smallest (empty password, D = 1) and the largest (a
// password of 255 characters that holds byte 255 itself, the only way a key
// byte can be 255, with D = 3750). Every case also checks what all headers
// share: the signature, the key tables, reading back and parsing.
TEST(BuildHeader, StoresEveryFieldWhereTheLayoutPutsIt) {
  std::string longest;
  for (int i = 0; i < 255; ++i) longest.push_back(static_cast<char>(255 - i));
  struct Case {
    const char* what;
    std::string password;
    std::int32_t depth;
    char packFlag;
    std::string sourceName;
    std::size_t length;
    int keysAt;                                 // the first key table's first position
    std::vector<std::pair<int, Bytes>> fields;  // position, plain bytes from there
  };
  const Case cases[] = {
      {"worked layout",
       "abc",
       5,
       '1',
       SourceName,
       69,
       59,
       {{11, bytesOf("src.txt      ")},
        {24, bytesOf("a-very-long-t")},
        {37, {3}},
        {38, bytesOf("abc")},
        {41, spaces(2)},
        {43, int32(0, 0, 1, 0x26)},  // 97 + 98 + 99 = 294
        {47, int32(0, 0, 0, 69)},
        {51, bytesOf("1")},
        {52, spaces(3)},
        {55, int32(0, 0, 0, 5)},
        {69, spaces(1)}}},
      {"empty password",
       "",
       1,
       '0',
       SourceName,
       58,
       56,
       {{11, bytesOf("src.txt      ")},
        {24, bytesOf("a-very-long-t")},
        {37, {0}},
        {38, spaces(2)},
        {40, int32(0, 0, 0, 0)},
        {44, int32(0, 0, 0, 58)},
        {48, bytesOf("0")},
        {49, spaces(3)},
        {52, int32(0, 0, 0, 1)},
        {58, spaces(1)}}},
      {"largest header",
       longest,
       3750,
       '0',
       "exactly13.txt",
       7811,
       311,
       {{11, bytesOf("exactly13.txt")},
        {24, bytesOf("a-very-long-t")},
        {37, {255}},
        {38, bytesOf(longest)},
        {295, int32(0, 0, 0x7F, 0x80)},  // 255 + 254 + ... + 1 = 32640
        {299, int32(0, 0, 0x1E, 0x83)},  // 7811
        {307, int32(0, 0, 0x0E, 0xA6)},  // 3750
        {7811, spaces(1)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto state = encodingState(c.password, c.depth, c.packFlag);
    const Bytes stored = built(*state, c.sourceName);
    EXPECT_EQ(state->headerLength, static_cast<std::int32_t>(c.length));
    ASSERT_EQ(stored.size(), c.length);
    EXPECT_EQ(slice(stored, 1, 10), bytesOf("0000000000"));  // stored as it is

    const Bytes plain = plainFromStored(stored);
    for (const auto& [position, bytes] : c.fields) {
      EXPECT_EQ(slice(plain, position, bytes.size()), bytes) << "from position " << position;
    }
    const auto d = static_cast<std::size_t>(c.depth);
    const Bytes keys = slice(plain, c.keysAt, d);
    const std::size_t fromPassword = std::min(c.password.size(), d);
    EXPECT_EQ(slice(keys, 1, fromPassword), slice(bytesOf(c.password), 1, fromPassword));
    for (std::size_t i = fromPassword; i < d; ++i) ASSERT_LT(keys[i], 255) << "key byte " << i + 1;
    EXPECT_EQ(slice(plain, c.keysAt + c.depth, d), keys);

    expectReadBack(*state, stored, plain);
    parseHeader(*state);
    EXPECT_EQ(state->password, c.password);
    EXPECT_EQ(state->headerLength, static_cast<std::int32_t>(c.length));
    EXPECT_EQ(state->packFlag, c.packFlag);
    EXPECT_EQ(state->keyDepth, c.depth);
    EXPECT_EQ(Bytes(state->keyTable1.begin(), state->keyTable1.begin() + c.depth), keys);
    EXPECT_EQ(Bytes(state->keyTable2.begin(), state->keyTable2.begin() + c.depth), keys);
    EXPECT_TRUE(headerIsConsistent(*state, c.length));
    EXPECT_TRUE(headerIsConsistent(*state, c.length + 40000));
    const int p = static_cast<int>(c.password.size());
    EXPECT_EQ(payloadCheckOf(state->headerBuffer, p, c.depth), std::nullopt);  // the marker is a space
  }
}

// The check bytes hold values that a reader could mistake for filler or for
// the marker, at the smallest and the largest header.
TEST(PayloadCheckPatch, PatchedInItReadsBackAndLeavesTheHeaderAsItWas) {
  struct Case {
    std::string password;
    std::int32_t depth;
    std::uint32_t crc;
  };
  std::string longest;
  for (int i = 0; i < 255; ++i) longest.push_back(static_cast<char>('A' + i % 26));
  const Case cases[] = {
      {"", 1, 0x00000000},      {"", 1, 0x20202020},      {"abc", 5, 0xE3069283},
      {"pw", 3750, 0x4B20FF4B}, {longest, 1, 0xFFFFFFFF}, {longest, 3750, 0x8A9136AA},
  };
  for (const Case& c : cases) {
    const int p = static_cast<int>(c.password.size());
    const int d = c.depth;
    const std::string what =
        "P " + std::to_string(p) + " D " + std::to_string(d) + " crc " + std::to_string(c.crc);
    auto state = encodingState(c.password, d, '1');
    const Bytes stored = built(*state);
    const Bytes plain = plainFromStored(stored);
    ASSERT_EQ(plain.size(), static_cast<std::size_t>(56 + p + 2 * d)) << what;

    // The CRC at 38 + P, 39 + P, 49 + P and 50 + P, the marker at 56 + P + 2D.
    const auto patch = payloadCheckPatch(p, d, c.crc);
    const std::size_t offsets[] = {static_cast<std::size_t>(37 + p), static_cast<std::size_t>(38 + p),
                                   static_cast<std::size_t>(48 + p), static_cast<std::size_t>(49 + p),
                                   static_cast<std::size_t>(55 + p + 2 * d)};
    const std::uint8_t values[] = {static_cast<std::uint8_t>(c.crc >> 24), static_cast<std::uint8_t>(c.crc >> 16),
                                   static_cast<std::uint8_t>(c.crc >> 8), static_cast<std::uint8_t>(c.crc), 'P'};
    Bytes expected = plain;
    for (std::size_t i = 0; i < 5; ++i) {
      ASSERT_EQ(patch[i].offset, offsets[i]) << what << " patch byte " << i;
      EXPECT_EQ(plain[offsets[i]], ' ') << what << " patch byte " << i;  // only filler is overwritten
      EXPECT_EQ(unscrambled(patch[i].value, offsets[i] + 1), values[i]) << what << " patch byte " << i;
      expected[offsets[i]] = values[i];
    }
    const Bytes checkedStored = patched(stored, patch);
    const Bytes checked = plainFromStored(checkedStored);
    EXPECT_EQ(checked, expected) << what;
    EXPECT_EQ(checked[static_cast<std::size_t>(50 + p)], ' ') << what;  // position 51 + P

    // Read back the way a decoder does: the header as before, and the check.
    auto reader = std::make_unique<CodingState>();
    readHeader(*reader, checkedStored, probeHeaderLength(*reader, checkedStored));
    parseHeader(*reader);
    EXPECT_EQ(reader->password, c.password) << what;
    EXPECT_EQ(reader->keyDepth, d) << what;
    EXPECT_EQ(reader->packFlag, '1') << what;
    EXPECT_TRUE(headerIsConsistent(*reader, checked.size())) << what;
    // The check covers the PackFlag '1' first: CRC-32C("1") is 90F599E3.
    const PayloadCheck written{'P', c.crc, 0x90F599E3};
    EXPECT_EQ(payloadCheckOf(reader->headerBuffer, p, d), written) << what;
    // Exactly as long as the header: the span reaches the marker.
    EXPECT_EQ(payloadCheckOf(std::span(reader->headerBuffer).first(checked.size()), p, d), written) << what;
  }
}

TEST(PayloadCheckOf, TheMarkerSaysWhatTheCheckCovers) {
  // A plain header of P = 2, D = 4 whose check bytes hold 12 34 56 78 and
  // whose PackFlag (at 50) is '0'; the marker is at 66.
  Bytes plain(66, ' ');
  plain[37 - 1] = 2;
  plain[40 - 1] = 0x12;
  plain[41 - 1] = 0x34;
  plain[50 - 1] = '0';
  plain[51 - 1] = 0x56;
  plain[52 - 1] = 0x78;
  struct Case {
    std::uint8_t marker;
    std::optional<PayloadCheck> check;
  };
  // Under 'P' the CRC starts from that of the PackFlag: CRC-32C("0") is 629E1AE0.
  const Case cases[] = {
      {'P', PayloadCheck{'P', 0x12345678, 0x629E1AE0}},
      {'K', PayloadCheck{'K', 0x12345678, 0}},
      {' ', std::nullopt},
      {'k', std::nullopt},
      {'p', std::nullopt},
      {'X', std::nullopt},
      {0x00, std::nullopt},
      {0xFF, std::nullopt},
      {'K' ^ 0x80, std::nullopt},
      {'P' ^ 0x80, std::nullopt},
  };
  for (const Case& c : cases) {
    plain[66 - 1] = c.marker;
    EXPECT_EQ(payloadCheckOf(plain, 2, 4), c.check) << "marker " << int{c.marker};
  }

  // With a marker in place, a span or values that cannot hold the header
  // give no check and are never read past.
  for (const std::uint8_t marker : {std::uint8_t{'P'}, std::uint8_t{'K'}}) {
    plain[66 - 1] = marker;
    EXPECT_EQ(payloadCheckOf(std::span(plain).first(65), 2, 4), std::nullopt);
    EXPECT_EQ(payloadCheckOf({}, 0, 1), std::nullopt);
    for (const auto& [p, d] : {std::pair{-1, 4}, {256, 4}, {2, 0}, {2, -4}, {2, 3751}}) {
      EXPECT_EQ(payloadCheckOf(plain, p, d), std::nullopt) << "P " << p << " D " << d;
    }
  }
}

TEST(PayloadCheckPatch, RefusesAHeaderThatCannotExist) {
  for (const auto& [p, d] : {std::pair{-1, 1}, {256, 1}, {0, 0}, {0, -1}, {0, 3751}}) {
    EXPECT_DEATH(payloadCheckPatch(p, d, 0), "assertion failed") << "P " << p << " D " << d;
  }
  for (const char marker : {' ', 'k', 'X'}) {
    EXPECT_DEATH(payloadCheckPatch(2, 4, 0, marker), "assertion failed") << "marker " << marker;
  }
}

TEST(BuildHeader, RandomKeyBytesDifferFromRunToRunOnlyWhenTheDepthExceedsThePassword) {
  struct Case {
    std::string password;
    std::int32_t depth;
    bool sameHeaders;
  };
  const Case cases[] = {
      {"", 3750, false},
      {"secret", 7, false},
      {"secret", 6, true},
      {"secret", 1, true},
  };
  for (const Case& c : cases) {
    const Bytes a = plainFromStored(built(*encodingState(c.password, c.depth)));
    const Bytes b = plainFromStored(built(*encodingState(c.password, c.depth)));

    const std::size_t keysAt = 56 + c.password.size();
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(slice(a, 1, keysAt - 1), slice(b, 1, keysAt - 1)) << c.password << " " << c.depth;
    EXPECT_EQ(a == b, c.sameHeaders) << c.password << " " << c.depth;
    for (std::size_t i = c.password.size(); i < static_cast<std::size_t>(c.depth); ++i) {
      ASSERT_LT(a[keysAt - 1 + i], 255);
    }
  }
}

TEST(BuildHeader, RefusesAKeyDepthTheTablesCannotHold) {
  for (std::int32_t depth : {0, -1, 3751}) {
    CodingState state;
    state.keyDepth = depth;
    EXPECT_DEATH(buildHeader(state, SourceName, TargetName), "assertion failed") << depth;
  }
}

TEST(HasSignature, TenZerosAndNothingElse) {
  struct Case {
    std::string start;
    bool signature;
  };
  const Case cases[] = {
      {"", false},
      {"000000000", false},  // nine
      {"0000000000", true},
      {"00000000000", true},  // the eleventh byte is no part of it
      {"0000000000\x01rest", true},
      {"000000000"
       "1",
       false},
      {"1000000000", false},
      {"00000\xB0"
       "0000",
       false},  // '0' with the high bit set
      {std::string(10, '\0'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hasSignature(bytesOf(c.start)), c.signature) << '"' << c.start << '"';
  }
}

// Probing bytes that end before the header-length field reads them all and
// takes the field from what the buffer held.
TEST(ProbeHeaderLength, ShortBytesAreReadWholeAndTheRestOfTheBufferStays) {
  auto state = std::make_unique<CodingState>();
  state->headerBuffer.fill(0xAA);
  const Bytes stored = bytesOf("0000000000" + std::string(10, 'q'));

  // Password length and length field both come from untouched positions:
  // P = 0xAA, so the field at 214 to 217 reads 0xAAAAAAAA.
  EXPECT_EQ(probeHeaderLength(*state, stored), 0xAAAA);
  EXPECT_EQ(state->headerLength, static_cast<std::int32_t>(0xAAAAAAAAu));
  // Every byte given is unscrambled at its position, the signature's too.
  for (std::size_t i = 0; i < state->headerBuffer.size(); ++i) {
    const std::uint8_t expected = i < stored.size() ? unscrambled(stored[i], i + 1) : 0xAA;
    ASSERT_EQ(state->headerBuffer[i], expected) << "position " << i + 1;
  }
}

TEST(ProbeHeaderLength, TakesNoMoreThanTheProbeLength) {
  auto state = std::make_unique<CodingState>();
  state->headerBuffer.fill(0x11);
  const Bytes stored(2000, 'z');
  probeHeaderLength(*state, stored);
  for (std::size_t i = 0; i < state->headerBuffer.size(); ++i) {
    const std::uint8_t expected = i < ContainerHeader::ProbeLength ? unscrambled('z', i + 1) : 0x11;
    ASSERT_EQ(state->headerBuffer[i], expected) << "position " << i + 1;
  }
}

TEST(ReadHeader, StopsAtTheCountTheBytesEndOrTheBuffer) {
  // A coding state with room behind it: a read past the HeaderBuffer would
  // land in the guard.
  struct Guarded {
    CodingState state;
    std::array<std::uint8_t, 8192> guard;
  };
  auto guarded = std::make_unique<Guarded>();
  guarded->guard.fill(0x5C);
  CodingState& state = guarded->state;
  const Bytes big(12000, 'z');
  const Bytes small(100, 'z');
  const Bytes none;
  struct Case {
    const Bytes& stored;
    std::uint16_t count;
    std::size_t filled;
  };
  for (const Case c : {Case{big, 0, 0}, Case{big, 50, 50}, Case{small, 5000, 100}, Case{big, 10000, 10000},
                       Case{big, 65535, 10000}, Case{none, 100, 0}}) {
    state.headerBuffer.fill(0x11);
    readHeader(state, c.stored, c.count);
    for (std::size_t i = 0; i < state.headerBuffer.size(); ++i) {
      const std::uint8_t expected = i < c.filled ? unscrambled('z', i + 1) : 0x11;
      ASSERT_EQ(state.headerBuffer[i], expected)
          << c.stored.size() << " bytes, count " << c.count << ", position " << i + 1;
    }
  }
  for (std::uint8_t b : guarded->guard) ASSERT_EQ(b, 0x5C);
}

// Writes a plain header with password length p and key depth field `claimed`
// into the buffer, every other position a pattern of its own.
void damagedHeader(CodingState& state, int p, std::int32_t claimed) {
  for (std::size_t i = 0; i < state.headerBuffer.size(); ++i) {
    state.headerBuffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  }
  state.headerBuffer[ContainerHeader::PasswordLengthPosition - 1] = static_cast<std::uint8_t>(p);
  const auto depth = encodeInt32BE(claimed);
  std::copy(depth.begin(), depth.end(), state.headerBuffer.begin() + (ContainerHeader::keyDepthPosition(p) - 1));
}

TEST(ParseHeader, NeverLeavesTheBufferOrTheKeyTablesWhateverTheDepthField) {
  struct Case {
    int p;
    std::int32_t claimed;
    std::size_t firstFilled;   // entries of the first copy taken
    std::size_t secondFilled;  // entries of the second copy inside the buffer
  };
  const Case cases[] = {
      {0, 5, 5, 5},
      {255, 3750, 3750, 3750},
      {255, 3751, 3750, 3750},
      {255, 9000, 3750, 690},  // the second copy starts at 9311 and leaves the buffer at 10001
      {0, 2147483647, 3750, 0},
      {17, 0, 0, 0},
      {17, -1, 0, 0},
      {17, -2147483647 - 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto state = std::make_unique<CodingState>();
    damagedHeader(*state, c.p, c.claimed);
    state->keyTable1.fill(0xEE);
    state->keyTable2.fill(0xEE);
    parseHeader(*state);

    EXPECT_EQ(state->keyDepth, c.claimed);
    EXPECT_EQ(state->password.size(), static_cast<std::size_t>(c.p));
    const std::size_t first = static_cast<std::size_t>(ContainerHeader::firstKeyTablePosition(c.p) - 1);
    for (std::size_t i = 0; i < container::KeyTableSize; ++i) {
      const std::uint8_t one = i < c.firstFilled ? state->headerBuffer[first + i] : 0xEE;
      const std::uint8_t two =
          i < c.secondFilled ? state->headerBuffer[first + static_cast<std::size_t>(c.claimed) + i] : 0xEE;
      ASSERT_EQ(state->keyTable1[i], one) << "p " << c.p << " depth " << c.claimed << " index " << i + 1;
      ASSERT_EQ(state->keyTable2[i], two) << "p " << c.p << " depth " << c.claimed << " index " << i + 1;
    }
  }
}

TEST(HeaderIsConsistent, RefusesWhatTheDecoderMustNotCipherWith) {
  struct Case {
    const char* what;
    std::int32_t depth;
    std::int32_t headerLength;
    std::uint64_t fileSize;
    bool consistent;
  };
  const Case cases[] = {
      {"sound, no payload", 5, 69, 69, true},
      {"sound, with payload", 5, 69, 80000, true},
      {"file shorter than its header", 5, 69, 68, false},
      {"length field off by one", 5, 70, 80000, false},
      {"length beyond 16 bits whose low half looks sound", 5, 65536 + 69, 80000, false},
      {"depth 0", 0, 59, 80000, false},
      {"depth 3751", 3751, 3 + 56 + 2 * 3751, 80000, false},
      {"depth negative", -1, 57, 80000, false},
  };
  for (const Case& c : cases) {
    CodingState state;
    state.password = "abc";
    state.keyDepth = c.depth;
    state.headerLength = c.headerLength;
    EXPECT_EQ(headerIsConsistent(state, c.fileSize), c.consistent) << c.what;
  }
}

// A check over the PackFlag admits only the two values it can have; under
// the payload check 'K' or no check the PackFlag is read as it always was.
TEST(HeaderIsConsistent, APackFlagUnderTheCheckOverItIsZeroOrOne) {
  struct Case {
    std::uint8_t marker;
    char packFlag;
    bool consistent;
  };
  const Case cases[] = {
      {'P', '0', true},   {'P', '1', true}, {'P', '2', false}, {'P', ' ', false},
      {'P', '\0', false}, {'K', '2', true}, {' ', '2', true},  {' ', '\xB1', true},
  };
  for (const Case& c : cases) {
    CodingState state;
    state.password = "abc";
    state.keyDepth = 5;
    state.headerLength = 69;
    state.packFlag = c.packFlag;
    state.headerBuffer[static_cast<std::size_t>(ContainerHeader::packFlagPosition(3) - 1)] =
        static_cast<std::uint8_t>(c.packFlag);
    state.headerBuffer[69 - 1] = c.marker;
    EXPECT_EQ(headerIsConsistent(state, 80000), c.consistent)
        << "marker " << int{c.marker} << " PackFlag " << int{c.packFlag};
  }
}

TEST(Int32BE, EncodesMostSignificantFirstAndDecodesBack) {
  struct Case {
    std::int32_t value;
    std::array<std::uint8_t, 4> bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {69, {0, 0, 0, 0x45}},
      {7811, {0, 0, 0x1E, 0x83}},
      {65025, {0, 0, 0xFE, 0x01}},
      {0x12345678, {0x12, 0x34, 0x56, 0x78}},
      {2147483647, {0x7F, 0xFF, 0xFF, 0xFF}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {-2147483647 - 1, {0x80, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encodeInt32BE(c.value), c.bytes) << c.value;
    EXPECT_EQ(decodeInt32BE(c.bytes), c.value) << c.value;
  }
}

// The scanner's test of a file's first bytes: every header the writer makes
// passes, whole or cut after the key depth; each field that no writer makes
// fails it.

// A header as a pipeline stores it, with the payload check `crc` patched in
// when there is one.
Bytes written(const std::string& password, std::int32_t depth, char packFlag,
              std::optional<std::uint32_t> crc = std::nullopt) {
  Bytes stored = built(*encodingState(password, depth, packFlag));
  if (crc) stored = patched(stored, payloadCheckPatch(static_cast<int>(password.size()), depth, *crc));
  return stored;
}

// Stores plain byte `value` at header position `position` of `stored`.
void putPlain(Bytes& stored, int position, std::uint8_t value) {
  stored.at(static_cast<std::size_t>(position - 1)) =
      position <= 10 ? value : scrambleHeaderByte(value, static_cast<std::uint16_t>(position));
}

TEST(WrittenHeaderStart, EveryWrittenHeaderPassesAsFarAsItIsRead) {
  std::string longest(255, 'Z');
  longest[0] = '\xff';
  struct Case {
    std::string password;
    std::int32_t depth;
    char packFlag;
    std::optional<std::uint32_t> crc;
  };
  const Case cases[] = {
      {"", 1, '0', std::nullopt},    {"", 1, '1', 0x20202020},      {"abc", 5, '0', std::nullopt},
      {"abc", 2, '1', 0x4B4B4B4B},   {"pw", 3750, '0', 0xFFFFFFFF}, {longest, 3750, '1', std::nullopt},
      {longest, 1, '0', 0x00000000},
  };
  for (const Case& c : cases) {
    const std::string what = "P " + std::to_string(c.password.size()) + " D " + std::to_string(c.depth);
    const Bytes stored = written(c.password, c.depth, c.packFlag, c.crc);
    EXPECT_TRUE(isWrittenHeaderStart(stored)) << what;
    Bytes longer = stored;
    longer.resize(stored.size() + 100, '0');  // the payload does not count
    EXPECT_TRUE(isWrittenHeaderStart(longer)) << what;
    const std::size_t keyDepthEnd = 55 + c.password.size();
    for (std::size_t length : {keyDepthEnd, keyDepthEnd + 1, stored.size() - 1}) {
      EXPECT_TRUE(isWrittenHeaderStart(std::span(stored).first(length))) << what << " cut to " << length;
    }
    EXPECT_FALSE(isWrittenHeaderStart(std::span(stored).first(keyDepthEnd - 1)))
        << what << " without its key depth";
  }
}

TEST(WrittenHeaderStart, AnyFieldNoWriterMakesFails) {
  // P = 3, D = 5: password 38-40, check 41-42 and 52-53, sum 43-46, header
  // length 47-50, PackFlag 51, filler 54, key depth 55-58, key tables 59-63
  // and 64-68, marker 69.
  struct Damage {
    const char* what;
    std::vector<std::pair<int, std::uint8_t>> plain;  // position, plain value
  };
  const Damage damages[] = {
      {"a signature byte", {{4, '1'}}},
      {"key depth 0", {{58, 0}}},
      {"key depth 3751", {{57, 0x0E}, {58, 0xA7}}},
      {"header length off by one", {{50, 70}}},
      {"PackFlag '2'", {{51, '2'}}},
      {"password sum", {{46, 0}}},
      {"the filler after the PackFlag", {{54, 'K'}}},
      {"a check byte without the marker", {{41, 'x'}}},
      {"a marker that is neither space nor K", {{69, 'X'}}},
      {"the second key table", {{66, 0xFF}}},
      {"the password in front of the first key table", {{60, 'z'}, {65, 'z'}}},
  };
  for (const char packFlag : {'0', '1'}) {
    const Bytes good = written("abc", 5, packFlag);
    ASSERT_TRUE(isWrittenHeaderStart(good));
    for (const Damage& d : damages) {
      Bytes bad = good;
      for (const auto& [position, value] : d.plain) putPlain(bad, position, value);
      ASSERT_NE(bad, good) << d.what;
      EXPECT_FALSE(isWrittenHeaderStart(bad)) << d.what;
    }
  }
}

TEST(WrittenHeaderStart, FilesOfZerosAndEmptyOnesFail) {
  for (std::size_t length : std::initializer_list<std::size_t>{0, 10, 11, 12, 36, 37, 58, 305, 1000, 7811, 9000}) {
    const Bytes zeros(length, '0');
    EXPECT_FALSE(isWrittenHeaderStart(zeros)) << length << " bytes of '0'";
  }
}

}  // namespace
}  // namespace container
