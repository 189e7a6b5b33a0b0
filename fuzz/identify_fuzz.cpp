// identifyFile on any name and any contents. The first byte chooses what the
// name stands for (a file, a read-only file, a link to a file, a directory or
// a FIFO), the second the length of the name, whose bytes follow ("/" and
// NUL become "_"); the rest is the file's contents. The identifier must give
// a known kind, 255 exactly for what is not a plain file (whatever the length
// of the name: the file opened is the one read), leave the file as it was and
// keep no descriptor open.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "identify/identify.h"
#include "test_support/files.h"

namespace {

constexpr std::size_t HeadMinimum = 20;  // a shorter file has no signature to find
constexpr char LinkTarget[] = "link-target";

enum class Entry { File, ReadOnlyFile, Link, Directory, Fifo };

Entry entryOf(std::uint8_t selector) {
  switch (selector % 8) {
    case 4: return Entry::ReadOnlyFile;
    case 5: return Entry::Link;
    case 6: return Entry::Directory;
    case 7: return Entry::Fifo;
    default: return Entry::File;
  }
}

std::string nameOf(std::string_view bytes) {
  std::string name(bytes);
  for (char& c : name) {
    if (c == '/' || c == '\0') c = '_';
  }
  if (name.empty() || name == "." || name == ".." || name == LinkTarget) name += "_";
  return name;
}

void make(Entry entry, const std::string& name, std::string_view contents) {
  switch (entry) {
    case Entry::File:
    case Entry::ReadOnlyFile:
      test_support::writeFile(name, contents);
      if (entry == Entry::ReadOnlyFile) ::chmod(name.c_str(), 0444);
      return;
    case Entry::Link:
      test_support::writeFile(LinkTarget, contents);
      if (::symlink(LinkTarget, name.c_str()) != 0) fuzz_support::fail(__FILE__, __LINE__, "symlink");
      return;
    case Entry::Directory:
      if (::mkdir(name.c_str(), 0755) != 0) fuzz_support::fail(__FILE__, __LINE__, "mkdir");
      return;
    case Entry::Fifo:
      if (::mkfifo(name.c_str(), 0644) != 0) fuzz_support::fail(__FILE__, __LINE__, "mkfifo");
      return;
  }
}

void removeAll(Entry entry, const std::string& name) {
  if (entry == Entry::Directory) ::rmdir(name.c_str());
  else ::unlink(name.c_str());
  ::unlink(LinkTarget);
}

struct stat statOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::EnteredDirectory inScratch(fuzz_support::scratch().path());
  if (size < 2) return 0;
  const Entry entry = entryOf(data[0]);
  const std::size_t nameLength = std::min<std::size_t>(data[1], size - 2);
  const char* const bytes = reinterpret_cast<const char*>(data);
  const std::string name = nameOf({bytes + 2, nameLength});
  const std::string_view contents(bytes + 2 + nameLength, size - 2 - nameLength);

  make(entry, name, contents);
  const bool plain = entry == Entry::File || entry == Entry::ReadOnlyFile || entry == Entry::Link;
  const std::string file = entry == Entry::Link ? LinkTarget : name;
  const struct stat before = statOf(file);
  const int freeDescriptor = fuzz_support::lowestFreeDescriptor();

  const identify::ArchiveKind kind = identify::identifyFile(name);

  FUZZ_CHECK(kind <= identify::LastKnownKind || kind == identify::NotPlainFile);
  FUZZ_CHECK((kind == identify::NotPlainFile) == !plain);
  if (plain && contents.size() < HeadMinimum) FUZZ_CHECK(kind == identify::NoKnownFormat);
  FUZZ_CHECK(fuzz_support::lowestFreeDescriptor() == freeDescriptor);
  if (plain) {
    const struct stat after = statOf(file);
    FUZZ_CHECK(after.st_mode == before.st_mode && after.st_size == before.st_size);
    FUZZ_CHECK(after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
    FUZZ_CHECK(test_support::readFile(file) == contents);
  }
  removeAll(entry, name);
  return 0;
}
