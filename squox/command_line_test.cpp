// The length test of the drive letter counts characters as typed, so that a
// letter the terminal sends as two UTF-8 bytes is still one character.
#include "squox/command_line.h"

#include <gtest/gtest.h>

namespace squox {
namespace {

TEST(CharacterCount, CountsUtf8SequencesAsOneCharacter) {
  struct Case {
    const char* text;
    std::size_t count;
  };
  const Case cases[] = {
      {"", 0},
      {"C", 1},
      {"CD", 2},
      {"\xc3\xa4", 1},          // ä
      {"\xe2\x82\xac", 1},      // €
      {"\xf0\x9f\x98\x80", 1},  // an emoji
      {"a\xc3\xa4", 2},
      {"\xc3", 1},  // a sequence cut short: its byte alone
      {"\xc3"
       "a",
       2},              // a lead byte without its continuation
      {"\xa4", 1},      // a lone continuation byte
      {"\xff\xfe", 2},  // bytes that start no sequence
      {"\xc0\x80", 2},  // an overlong form is no character
  };
  for (const auto& c : cases) EXPECT_EQ(characterCount(c.text), c.count) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace squox
