// Drive letters: the environment first, then /mnt, then the root for C; no
// drive for anything but a letter.
#include "platform/drive.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstdlib>

namespace platform {
namespace {

// Sets an environment variable for the length of a test.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) { ::setenv(name, value, 1); }
  ~ScopedVariable() { ::unsetenv(name_); }

 private:
  const char* name_;
};

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(DriveDirectory, TheVariableOfTheUpperCaseLetterComesFirst) {
  ScopedVariable q("SQUOX_DRIVE_Q", "/some/where");
  ScopedVariable c("SQUOX_DRIVE_C", "relative/tree");
  ScopedVariable e("SQUOX_DRIVE_E", "");
  EXPECT_EQ(driveDirectory("Q"), "/some/where");
  EXPECT_EQ(driveDirectory("q"), "/some/where");
  EXPECT_EQ(driveDirectory("c"), "relative/tree");
  EXPECT_EQ(driveDirectory("E"), "") << "set, even if empty: a drive that cannot be read";
}

TEST(DriveDirectory, WithoutTheVariable) {
  // Where the machine mounts drives under /mnt, those come first.
  const std::string mountedC = "/mnt/c";
  EXPECT_EQ(driveDirectory("C"), isDirectory(mountedC) ? mountedC : "/");
  EXPECT_EQ(driveDirectory("c"), isDirectory(mountedC) ? mountedC : "/");
  // Any other letter names /mnt/<l>, whether it is there or not: the caller
  // tells the user where it looked.
  for (const char* letter : {"J", "x"}) {
    const std::string mounted = std::string("/mnt/") + static_cast<char>(std::tolower(letter[0]));
    EXPECT_EQ(driveDirectory(letter), mounted) << letter;
  }
}

TEST(DriveDirectory, NothingButALetterNamesADrive) {
  ScopedVariable digit("SQUOX_DRIVE_1", "/tmp");
  for (const char* text : {"1", "?", "/", ".", "", "ab", "\xc3\xa4", "\xc3\x84", "@", "["})
    EXPECT_EQ(driveDirectory(text), std::nullopt) << text;
}

}  // namespace
}  // namespace platform
