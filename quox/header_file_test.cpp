// The header's file side: the stored bytes go to a file as they are and come
// back from it, from its start wherever its position stands.
#include "quox/header_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "container/header.h"
#include "platform/file.h"
#include "test_support/files.h"

namespace quox {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A coding state that holds a freshly built header, as stored.
std::unique_ptr<container::CodingState> builtHeader(const std::string& password, std::int32_t depth) {
  auto state = std::make_unique<container::CodingState>();
  state->password = password;
  state->keyDepth = depth;
  state->packFlag = '1';
  container::buildHeader(*state, "quelle.txt", "ziel.qox");
  return state;
}

Bytes storedOf(const container::CodingState& state) {
  return Bytes(state.headerBuffer.begin(), state.headerBuffer.begin() + state.headerLength);
}

// The plain header that the container reads back from `stored`, the
// reference the file side must match.
Bytes readInMemory(const Bytes& stored) {
  auto state = std::make_unique<container::CodingState>();
  container::readHeader(*state, stored, container::probeHeaderLength(*state, stored));
  return Bytes(state->headerBuffer.begin(), state->headerBuffer.begin() + static_cast<long>(stored.size()));
}

// The header positions of `state`'s buffer that `stored` covers.
Bytes plainOf(const container::CodingState& state, const Bytes& stored) {
  return Bytes(state.headerBuffer.begin(), state.headerBuffer.begin() + static_cast<long>(stored.size()));
}

Bytes contentsOf(const platform::File& file) {
  Bytes bytes(file.size());
  EXPECT_EQ(file.readAt(0, bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

TEST(HeaderFile, WritesTheStoredBytesAndReadsThemBackFromTheFileItIsGiven) {
  struct Case {
    std::string password;
    std::int32_t depth;
  };
  for (const Case& c : {Case{"", 1}, Case{"abc", 5}, Case{std::string(255, 'x'), 3750}}) {
    SCOPED_TRACE("P " + std::to_string(c.password.size()) + " D " + std::to_string(c.depth));
    auto state = builtHeader(c.password, c.depth);
    const Bytes stored = storedOf(*state);
    platform::File file = test_support::fileInMemory("header");
    writeHeader(*state, file);
    EXPECT_EQ(contentsOf(file), stored);

    // Read back wherever the file's position stands.
    file.seek(3);
    readHeaderBack(*state, file);
    EXPECT_EQ(plainOf(*state, stored), readInMemory(stored));
    container::parseHeader(*state);
    EXPECT_EQ(state->password, c.password);
    EXPECT_EQ(state->keyDepth, c.depth);
    EXPECT_TRUE(container::headerIsConsistent(*state, stored.size()));
  }
}

TEST(HeaderFile, TheStartOfAFileIsAsMuchAsAHeaderCanTake) {
  struct Case {
    std::size_t size;
    std::size_t taken;
  };
  for (const Case& c : {Case{0, 0}, Case{9, 9}, Case{305, 305}, Case{10000, 10000}, Case{12000, 10000}}) {
    Bytes bytes(c.size);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    platform::File file = test_support::fileInMemory("source");
    file.write(bytes.data(), bytes.size());  // the position is at the end
    auto state = std::make_unique<container::CodingState>();
    const std::span<const std::uint8_t> start = readHeaderStart(*state, file);
    EXPECT_EQ(Bytes(start.begin(), start.end()), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(c.taken)))
        << c.size << " bytes";
    EXPECT_EQ(start.data(), state->dataBlock.data()) << "the data block holds them, wiped with the secrets";
    EXPECT_EQ(file.position(), c.taken) << c.size << " bytes";
  }
}

}  // namespace
}  // namespace quox
