// Which files squox lists: every file quox wrote, whatever byte its scrambled
// header starts with, and no other file that starts with eleven '0'.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "container/coding_state.h"
#include "container/container_format.h"
#include "container/header.h"
#include "container/scrambler.h"
#include "test_support/child_process.h"
#include "test_support/files.h"

namespace {

using test_support::readFile;
using test_support::runProgram;
using test_support::ScratchDirectory;
using test_support::writeFile;
using H = container::ContainerHeader;

// The files squox lists of directory `tree`, named as in the tree, and the
// count it ends with.
std::pair<std::set<std::string>, std::string> listed(const std::string& tree) {
  const auto result =
      runProgram(SQUOX_BINARY, {"K"}, {.inputFromDevNull = true, .environment = {"SQUOX_DRIVE_K=" + tree}});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.errors, "");
  std::set<std::string> names;
  std::string countLine;
  const std::string prefix = "Ist in " + tree + "/";
  std::size_t start = 0;
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = result.output.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) names.insert(line.substr(prefix.size()));
    else countLine = line;
  }
  return {names, countLine};
}

std::string countLine(std::size_t count) { return "Es wurden " + std::to_string(count) + " Stück(e) gefunden"; }

// A header as quox writes it, for a source name that starts with byte
// `first`; the password, key depth, PackFlag and payload check vary with it.
std::string headerFor(unsigned first) {
  auto state = std::make_unique<container::CodingState>();
  for (unsigned i = 0; i < first % 9; ++i) state->password.push_back(static_cast<char>(first + 7 * i));
  state->keyDepth = static_cast<std::int32_t>(1 + first * 97 % 3750);
  state->packFlag = first % 2 == 0 ? H::PackFlagCompressed : H::PackFlagStored;
  const std::size_t length =
      container::buildHeader(*state, std::string(1, static_cast<char>(first)) + "datei.txt", "ziel.qox");
  std::string stored(state->headerBuffer.begin(), state->headerBuffer.begin() + static_cast<long>(length));
  if (first % 3 == 0) {
    const auto patch = container::payloadCheckPatch(static_cast<int>(state->password.size()), state->keyDepth,
                                                    first * 0x01010101u);
    for (const auto& byte : patch) stored[byte.offset] = static_cast<char>(byte.value);
  }
  return stored;
}

TEST(SquoxHits, EveryFirstNameByteIsFoundAndNoLookAlike) {
  ScratchDirectory tree;
  std::set<std::string> hits;
  int zeroAfterSignature = 0;
  for (unsigned first = 0; first < 256; ++first) {
    const std::string header = headerFor(first);
    if (header[H::SignatureLength] == H::SignatureByte) {
      ++zeroAfterSignature;
      // The same start with a damaged header: its second key table differs.
      std::string damaged = header;
      const std::size_t last = damaged.size() - 2;  // the second table's last byte
      damaged[last] = static_cast<char>(damaged[last] ^ 1);
      writeFile(tree.file("damaged"), damaged + "payload");
    }
    const std::string name = "hit-" + std::to_string(first);
    writeFile(tree.file(name), header + "payload");
    hits.insert(name);
  }
  // With any masks, exactly one first byte scrambles to '0' at position 11.
  ASSERT_EQ(zeroAfterSignature, 1);
  for (std::size_t length : std::initializer_list<std::size_t>{11, 12, 58, 305, 7811, 9000}) {
    writeFile(tree.file("zeros-" + std::to_string(length)), std::string(length, '0'));
  }
  const auto [names, count] = listed(tree.path());
  EXPECT_EQ(names, hits);
  EXPECT_EQ(count, countLine(256));
}

// An Arabic source name starts with byte 0xD9, which the default masks
// scramble to '0' at position 11: the header decides. Under other masks the
// first test finds it at once; found it is either way.
TEST(SquoxHits, FindsWhatQuoxEncodedFromAnArabicName) {
  ScratchDirectory tree;
  writeFile(tree.file("ملف.txt"), "نص قصير\n");
  const auto encoded =
      runProgram(QUOX_BINARY, {"ملف.txt", "ملف.qox", "cod", "5"}, {.directory = tree.path(), .input = "pw\npw\n"});
  ASSERT_EQ(encoded.status, 0) << encoded.errors;
  const std::string stored = readFile(tree.file("ملف.qox"));
  ASSERT_GT(stored.size(), H::SignatureLength);
  const auto [names, count] = listed(tree.path());
  EXPECT_EQ(names, std::set<std::string>{"ملف.qox"});
  EXPECT_EQ(count, countLine(1));
}

// Files earlier builds and today's wrote pass the header test as they stand.
TEST(SquoxHits, FixedEncodedFilesPassTheHeaderTest) {
  for (const char* name :
       {"fixed_key/stored.qox", "fixed_key/text.qox", "fixed_key_checked/stored.qox", "fixed_key_checked/text.qox",
        "piped_password/code_page_437.qox", "piped_password/utf8_bytes.qox"}) {
    const std::string bytes = readFile(std::string(QUOX_FIXTURES) + "/" + name);
    const std::span<const std::uint8_t> start(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              std::min<std::size_t>(bytes.size(), H::MaxHeaderLength));
    EXPECT_TRUE(container::isWrittenHeaderStart(start)) << name;
  }
}

}  // namespace
