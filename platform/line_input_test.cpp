// One line of a password file or descriptor: its end not part of it, the
// input after it left unread, a line over the limit told apart.
#include "platform/line_input.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include "test_support/files.h"

namespace platform {
namespace {

using Status = LineRead::Status;

TEST(LineInput, TheFirstLineOfAFileWithoutItsEnd) {
  test_support::ScratchDirectory dir;
  struct Case {
    std::string contents;
    Status status;
    std::string line;
  };
  const std::string longest(255, 'x');
  const Case cases[] = {
      {"geheim\n", Status::Line, "geheim"},
      {"geheim\r\n", Status::Line, "geheim"},
      {"geheim", Status::Line, "geheim"},
      {"erste\nzweite\n", Status::Line, "erste"},
      {"\n", Status::Line, ""},
      {"", Status::NothingAt, ""},
      {"gr\xc3\xbcn \t\x1b\n", Status::Line, "gr\xc3\xbcn \t\x1b"},
      {longest + "\n", Status::Line, longest},
      {longest + "\r\n", Status::Line, longest},
      {longest + "y\n", Status::TooLong, ""},
      {longest + "yy", Status::TooLong, ""},
  };
  for (const Case& c : cases) {
    test_support::writeFile(dir.file("pw"), c.contents);
    const LineRead read = readFirstLine(dir.file("pw"), 255);
    EXPECT_EQ(read.status, c.status) << c.contents;
    if (c.status == Status::Line) {
      EXPECT_EQ(read.line, c.line) << c.contents;
    }
  }
  EXPECT_EQ(readFirstLine(dir.file("missing"), 255).status, Status::Failed);
  EXPECT_EQ(readFirstLine(dir.file("missing"), 255).error, ENOENT);
  EXPECT_EQ(readFirstLine(dir.path(), 255).status, Status::Failed);
}

// From a pipe, only the line is taken: the rest is there for the next reader.
TEST(LineInput, ADescriptorGivesItsLineAndKeepsTheRest) {
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string sent = "pw\nthe data that follows";
  ASSERT_EQ(::write(pipeFds[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ::close(pipeFds[1]);
  const LineRead read = readFirstLine(pipeFds[0], 255);
  EXPECT_EQ(read.status, Status::Line);
  EXPECT_EQ(read.line, "pw");
  EXPECT_EQ(test_support::readAvailable(pipeFds[0]), "the data that follows");
  ::close(pipeFds[0]);
  EXPECT_EQ(readFirstLine(pipeFds[0], 255).status, Status::Failed) << "a closed descriptor";
  EXPECT_EQ(readFirstLine(pipeFds[0], 255).error, EBADF);
}

}  // namespace
}  // namespace platform
