// A directory read a bufferful at a time: every entry once, with its type,
// never "." or "..", and what a link leads to.
#include "platform/directory_reader.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <map>
#include <string>

#include "test_support/files.h"

namespace platform {
namespace {

using test_support::ScratchDirectory;
using test_support::writeFile;

// Every entry that the reader gives of `path`, each name with its type;
// fails the test when a name comes twice.
std::map<std::string, EntryType> readAll(const std::string& path, std::size_t bufferSize) {
  const Descriptor fd = openDirectory(path);
  EXPECT_GE(fd.get(), 0) << path;
  DirectoryReader reader(bufferSize);
  std::vector<DirectoryEntry> entries;
  std::map<std::string, EntryType> all;
  while (reader.read(fd.get(), entries)) {
    for (const DirectoryEntry& entry : entries)
      EXPECT_TRUE(all.emplace(entry.name, entry.type).second) << entry.name;
  }
  EXPECT_EQ(errno, 0) << "the end, not an error";
  EXPECT_TRUE(entries.empty());
  return all;
}

TEST(DirectoryReader, GivesEveryEntryOnceWithItsTypeAndNoDots) {
  ScratchDirectory dir;
  std::map<std::string, EntryType> expected;
  // Far more than one small buffer holds, with long names and short.
  for (int i = 0; i < 300; ++i) {
    const std::string name = (i % 3 == 0 ? std::string(120, 'n') : "f") + std::to_string(i);
    writeFile(dir.file(name), "x");
    expected[name] = EntryType::RegularFile;
  }
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("sub", dir.file("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  writeFile(dir.file(".hidden"), "");
  writeFile(dir.file("..."), "");
  expected.insert({{"sub", EntryType::Directory},
                   {"link", EntryType::SymbolicLink},
                   {"fifo", EntryType::Other},
                   {".hidden", EntryType::RegularFile},
                   {"...", EntryType::RegularFile}});
  for (const std::size_t bufferSize : {std::size_t{512}, DirectoryReader::DefaultBufferSize})
    EXPECT_EQ(readAll(dir.path(), bufferSize), expected) << bufferSize;

  ScratchDirectory empty;
  EXPECT_TRUE(readAll(empty.path(), 512).empty());
}

TEST(DirectoryReader, TellsWhatALinkLeadsTo) {
  ScratchDirectory dir;
  writeFile(dir.file("file"), "x");
  ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  const struct {
    const char* target;
    EntryType type;
  } cases[] = {{"file", EntryType::RegularFile},
               {"sub", EntryType::Directory},
               {"fifo", EntryType::Other},
               {"nowhere", EntryType::Other},
               {"to-file", EntryType::RegularFile}};  // a link to a link to the file
  ASSERT_EQ(::symlink("file", dir.file("to-file").c_str()), 0);
  const Descriptor fd = openDirectory(dir.path());
  for (const auto& c : cases) {
    const std::string link = std::string("link-") + c.target;
    ASSERT_EQ(::symlink(c.target, dir.file(link).c_str()), 0);
    EXPECT_EQ(followedType(fd.get(), link.c_str()), c.type) << c.target;
  }
}

TEST(DirectoryReader, OpensWhatIsADirectoryAndKnowsWhichItIs) {
  ScratchDirectory dir;
  writeFile(dir.file("file"), "x");
  ASSERT_EQ(::symlink(".", dir.file("here").c_str()), 0);
  EXPECT_LT(openDirectory(dir.file("file")).get(), 0);
  EXPECT_LT(openDirectory(dir.file("missing")).get(), 0);
  // A directory the user names may be reached through a link.
  const Descriptor through = openDirectory(dir.file("here"));
  ASSERT_GE(through.get(), 0);
  EXPECT_TRUE(entriesReadable(through.get()));
  struct stat st {};
  ASSERT_EQ(::stat(dir.path().c_str(), &st), 0);
  const std::optional<FileIdentity> identity = identityOf(through.get());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(identity->inode, static_cast<std::uint64_t>(st.st_ino));
  // The probe leaves the directory at its start: a read after it sees all.
  DirectoryReader reader;
  std::vector<DirectoryEntry> entries;
  ASSERT_TRUE(reader.read(through.get(), entries));
  EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace platform
