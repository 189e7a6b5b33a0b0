#include "lzw/codec_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "lzw/lzw_format.h"
#include "platform/dos_error.h"
#include "test_support/child_process.h"
#include "test_support/files.h"

namespace lzw {
namespace {

using test_support::fileExists;
using test_support::readFile;
using test_support::runInChild;
using test_support::RunResult;
using test_support::writeFile;

// ClearCode, 97, 98, 99, EndCode
const std::string AbcStream("\x00\xC3\x88\x19\x13\x10", 6);

// In a process that sets this variable, the heap refuses the work areas.
constexpr const char* RefuseHeapVariable = "LZW_TEST_REFUSE_HEAP";

}  // namespace
}  // namespace lzw

// The allocation the wrappers use for their work areas: as the library's
// own, except where a test has the heap refuse large blocks. It takes the
// block from the plain operator new, as the library's does, so that the
// operator delete that frees it is its match (the sanitized build checks).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (size >= 64 * 1024 && std::getenv(lzw::RefuseHeapVariable) != nullptr) return nullptr;
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace lzw {
namespace {

// compressFile and decompressFile alike, with nothing but the two names.
using Wrapper = Outcome (*)(const std::string&, const std::string&);
Outcome compressWrapper(const std::string& input, const std::string& output) {
  return compressFile(input, output);
}
Outcome decompressWrapper(const std::string& input, const std::string& output) {
  return decompressFile(input, output);
}

class CodecFilesTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  test_support::ScratchDirectory dir_;
};

TEST_F(CodecFilesTest, AFileGoesThereAndBack) {
  writeFile(path("letter"), "abc");
  EXPECT_EQ(compressFile(path("letter"), path("input.$$$")).status, Status::Completed);
  EXPECT_EQ(readFile(path("input.$$$")), AbcStream);
  struct stat st {};
  ASSERT_EQ(::stat(path("input.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a working file

  // An existing, longer output is replaced completely.
  writeFile(path("back"), std::string(5000, 'x'));
  EXPECT_EQ(decompressFile(path("input.$$$"), path("back")).status, Status::Completed);
  EXPECT_EQ(readFile(path("back")), "abc");
}

TEST_F(CodecFilesTest, AWriteProtectedSourceIsCompressed) {
  writeFile(path("source"), "abc");
  ASSERT_EQ(::chmod(path("source").c_str(), 0444), 0);
  EXPECT_EQ(compressFile(path("source"), path("input.$$$")).status, Status::Completed);
  EXPECT_EQ(readFile(path("input.$$$")), AbcStream);
}

TEST_F(CodecFilesTest, AnInputThatCannotBeOpenedIsNamedAndTheOutputLeftAlone) {
  writeFile(path("protected.$$$"), AbcStream);
  ASSERT_EQ(::chmod(path("protected.$$$").c_str(), 0444), 0);
  ::mkdir(path("folder").c_str(), 0755);
  struct Case {
    const char* what;
    Wrapper wrapper;
    std::string input;
  } cases[] = {
      {"compressFile, no such file", compressWrapper, path("missing")},
      {"compressFile, a directory", compressWrapper, path("folder")},
      {"compressFile, an empty name", compressWrapper, ""},
      {"decompressFile, no such file", decompressWrapper, path("missing")},
      // The stream is opened for reading and writing.
      {"decompressFile, a write-protected stream", decompressWrapper, path("protected.$$$")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = c.wrapper(c.input, path("out"));
    EXPECT_EQ(outcome.status, Status::InputNotOpened);
    EXPECT_EQ(outcome.inputName, c.input);
    EXPECT_FALSE(fileExists(path("out")));
  }
  // The same for the expansion into an open output, which stays as it was.
  writeFile(path("kept"), "kept");
  platform::File kept = platform::File::open(path("kept"), platform::Access::ReadWrite);
  EXPECT_EQ(decompressFile(path("missing"), kept).status, Status::InputNotOpened);
  kept.close();
  EXPECT_EQ(readFile(path("kept")), "kept");
}

TEST_F(CodecFilesTest, AnOutputThatCannotBeCreatedIsAFatalError) {
  writeFile(path("in"), "abc");
  writeFile(path("stream"), AbcStream);
  writeFile(path("protected"), "keep");
  ASSERT_EQ(::chmod(path("protected").c_str(), 0444), 0);
  ASSERT_EQ(::symlink(path("elsewhere").c_str(), path("link.$$$").c_str()), 0);
  struct Case {
    const char* what;
    Wrapper wrapper;
    std::string input, output;
    int error;
  } cases[] = {
      {"compressFile into a missing directory", compressWrapper, path("in"), path("no/out"),
       platform::dos::PathNotFound},
      {"compressFile through a link", compressWrapper, path("in"), path("link.$$$"), platform::dos::AccessDenied},
      {"decompressFile onto a write-protected file", decompressWrapper, path("stream"), path("protected"),
       platform::dos::AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int error = 0;
    try {
      c.wrapper(c.input, c.output);
    } catch (const platform::DosError& e) {
      error = e.code();
    }
    EXPECT_EQ(error, c.error);
  }
  EXPECT_EQ(readFile(path("protected")), "keep");
  EXPECT_FALSE(fileExists(path("elsewhere")));
}

TEST_F(CodecFilesTest, ADamagedStreamIsReportedToTheCaller) {
  writeFile(path("stream"), AbcStream.substr(0, 4));  // the EndCode is missing
  EXPECT_EQ(decompressFile(path("stream"), path("out")).status, Status::Damaged);
}

TEST_F(CodecFilesTest, ADiskErrorIsReportedToTheCaller) {
  // 100000 bytes of text compress to well over one piece of output.
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  writeFile(path("in"), text);
  // The child tells the error it got; the codec itself says nothing.
  const RunResult r = runInChild(
      [&] {
        const Outcome outcome = compressFile(path("in"), path("input.$$$"));
        if (outcome.status != Status::DiskError || !outcome.diskError) return 1;
        std::fprintf(stderr, "%d %s", outcome.diskError->code(), outcome.diskError->path().c_str());
        return 0;
      },
      {.fileSizeLimit = 4096});
  EXPECT_TRUE(r.signal == 0 && r.status == 0);
  EXPECT_EQ(r.errors, std::to_string(platform::dos::DiskWriteError) + " " + path("input.$$$"));
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(readFile(path("input.$$$")).size(), 4096u);
}

TEST_F(CodecFilesTest, NoMemoryForTheDictionaryIsFatalError203) {
  writeFile(path("in"), "abc");
  writeFile(path("stream"), AbcStream);
  for (Wrapper wrapper : {compressWrapper, decompressWrapper}) {
    const std::string input = wrapper == compressWrapper ? path("in") : path("stream");
    const RunResult r = runInChild(
        [&] {
          try {
            wrapper(input, path("out"));
          } catch (const platform::DosError& error) {
            return error.code() == platform::dos::HeapOverflow ? 0 : 3;
          }
          return 4;
        },
        {.environment = {std::string(RefuseHeapVariable) + "=1"}});
    EXPECT_TRUE(r.signal == 0 && r.status == 0) << r.status;
  }
}

}  // namespace
}  // namespace lzw
