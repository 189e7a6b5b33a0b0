// The rewrite of a file where it stands, by one thread and, from a few
// megabytes on, by several at once: the bytes, the check and the key index
// it leaves must be those of the plain rule, prefix followed by the file's
// own bytes ciphered in order, whatever the sizes, shifts and ways.
#include "quox/block_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "container/cipher.h"
#include "container/coding_state.h"
#include "container/crc32c.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "test_support/consoles.h"
#include "test_support/files.h"

namespace quox {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t Depth = 77;
constexpr std::uint32_t FirstIndex = 5;
constexpr std::uint32_t Start = 0x1234ABCD;

std::unique_ptr<container::CodingState> stateWithKeys() {
  auto state = std::make_unique<container::CodingState>();
  state->keyDepth = Depth;
  for (std::size_t i = 0; i < container::KeyTableSize; ++i)
    state->keyTable1[i] = static_cast<std::uint8_t>(i * 37 + 11);
  state->keyIndex = FirstIndex;
  return state;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

platform::File fileHolding(const Bytes& bytes) {
  platform::File file = test_support::fileInMemory("arbeit.tmp");
  if (!bytes.empty()) file.writeAt(0, bytes.data(), bytes.size());
  return file;
}

Bytes contentsOf(const platform::File& file) {
  Bytes bytes(file.size());
  EXPECT_EQ(file.readAt(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

const char* nameOf(Cipher way) {
  switch (way) {
    case Cipher::None: return "none";
    case Cipher::Encipher: return "encipher";
    case Cipher::Decipher: return "decipher";
  }
  return "?";
}

TEST(RewriteInPlace, GivesThePrefixThenTheCipheredBytesAndTheirCheckAtEverySizeAndShift) {
  constexpr std::size_t MiB = std::size_t{1} << 20;
  // Below, at and past the size from which threads share the rewrite, with
  // stretch edges inside a block and a last block shorter than the shift.
  const std::size_t sizes[] = {0, 1000, 600000, 4 * MiB - 1, 4 * MiB, 9 * MiB + 7};
  const std::size_t shifts[] = {0, 265, 39735};
  for (const std::size_t size : sizes) {
    const Bytes original = randomBytes(size, static_cast<unsigned>(size));
    for (const std::size_t shift : shifts) {
      const Bytes prefix = randomBytes(shift, 99);
      for (const Cipher way : {Cipher::None, Cipher::Encipher, Cipher::Decipher}) {
        SCOPED_TRACE("size " + std::to_string(size) + " shift " + std::to_string(shift) + " " + nameOf(way));
        auto state = stateWithKeys();
        // The plain rule, in one piece.
        Bytes ciphered = original;
        if (way == Cipher::Encipher) container::encipher(*state, ciphered);
        if (way == Cipher::Decipher) container::decipher(*state, ciphered);
        const std::uint32_t indexAfter = way == Cipher::None ? FirstIndex : state->keyIndex;
        const Bytes& stored = way == Cipher::Decipher ? original : ciphered;
        const std::uint32_t expectedCheck =
            way == Cipher::None ? Start : container::extendCrc32c(Start, stored.data(), stored.size());
        Bytes expected = prefix;
        expected.insert(expected.end(), ciphered.begin(), ciphered.end());

        state->keyIndex = FirstIndex;
        platform::File file = fileHolding(original);
        test_support::PipeConsole console;
        const std::uint32_t check = rewriteInPlace(*state, way, file, prefix, console.console(), Start);
        EXPECT_EQ(check, expectedCheck);
        EXPECT_EQ(state->keyIndex, indexAfter);
        const Bytes result = contentsOf(file);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_TRUE(result == expected);
      }
    }
  }
}

TEST(RewriteInPlace, AFailedWriteInAnyThreadIsTheCallersError) {
  for (const std::size_t size : {std::size_t{100000}, std::size_t{6} << 20}) {
    SCOPED_TRACE(size);
    const std::string path = ::testing::TempDir() + "rewrite-read-only";
    test_support::writeFile(path, std::string(size, 'x'));
    platform::File file = platform::File::open(path, platform::Access::ReadOnly);
    auto state = stateWithKeys();
    test_support::PipeConsole console;
    const Bytes prefix(265, 1);
    EXPECT_THROW(rewriteInPlace(*state, Cipher::Encipher, file, prefix, console.console()), platform::DosError);
    EXPECT_EQ(test_support::readFile(path), std::string(size, 'x'));
    std::remove(path.c_str());
  }
}

}  // namespace
}  // namespace quox
