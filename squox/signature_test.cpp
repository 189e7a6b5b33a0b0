// The scanner's verdict on the first bytes of a file: the signature as the
// decoder judges it, then the eleventh byte.
#include "squox/signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace squox {
namespace {

TEST(JudgeStart, TheSignatureThenTheEleventhByte) {
  struct Case {
    std::string start;
    StartVerdict verdict;
  };
  const Case cases[] = {
      {"", StartVerdict::NotEncoded},
      {"0000000000", StartVerdict::NotEncoded},  // the signature alone: no room for a header
      {"0000000000x", StartVerdict::Encoded},
      {std::string(10, '0') + '\0', StartVerdict::Encoded},
      {"0000000000\xB0", StartVerdict::Encoded},  // '0' with the high bit set
      {"00000000000", StartVerdict::ReadHeader},
      {std::string(7811, '0'), StartVerdict::ReadHeader},
      {"000000000x0", StartVerdict::NotEncoded},
      {"x0000000000", StartVerdict::NotEncoded},
      {"00000\xB0"
       "00000",
       StartVerdict::NotEncoded},
      {std::string(11, '\0'), StartVerdict::NotEncoded},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes(c.start.begin(), c.start.end());
    EXPECT_EQ(judgeStart(bytes), c.verdict) << '"' << c.start.substr(0, 20) << '"';
  }
}

}  // namespace
}  // namespace squox
