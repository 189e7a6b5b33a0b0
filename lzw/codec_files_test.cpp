#include "lzw/codec_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "lzw/lzw_format.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "test_support/child_process.h"
#include "test_support/consoles.h"
#include "test_support/files.h"

namespace lzw {
namespace {

using test_support::fileExists;
using test_support::PipeConsole;
using test_support::readFile;
using test_support::RunResult;
using test_support::runInChild;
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

using Wrapper = Outcome (*)(platform::Console&, const std::string&, const std::string&);

class CodecFilesTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  test_support::ScratchDirectory dir_;
};

TEST_F(CodecFilesTest, AFileGoesThereAndBack) {
  writeFile(path("letter"), "abc");
  PipeConsole screen;
  EXPECT_EQ(compressFile(screen.console(), path("letter"), path("input.$$$")), Outcome::Completed);
  EXPECT_EQ(readFile(path("input.$$$")), AbcStream);
  struct stat st {};
  ASSERT_EQ(::stat(path("input.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // a working file

  // An existing, longer output is replaced completely.
  writeFile(path("back"), std::string(5000, 'x'));
  EXPECT_EQ(decompressFile(screen.console(), path("input.$$$"), path("back")), Outcome::Completed);
  EXPECT_EQ(readFile(path("back")), "abc");
  EXPECT_EQ(screen.shown(), "");
}

TEST_F(CodecFilesTest, AWriteProtectedSourceIsCompressed) {
  writeFile(path("source"), "abc");
  ASSERT_EQ(::chmod(path("source").c_str(), 0444), 0);
  PipeConsole screen;
  EXPECT_EQ(compressFile(screen.console(), path("source"), path("input.$$$")), Outcome::Completed);
  EXPECT_EQ(readFile(path("input.$$$")), AbcStream);
}

TEST_F(CodecFilesTest, AnInputThatCannotBeOpenedIsReportedAndTheOutputLeftAlone) {
  writeFile(path("protected.$$$"), AbcStream);
  ASSERT_EQ(::chmod(path("protected.$$$").c_str(), 0444), 0);
  ::mkdir(path("folder").c_str(), 0755);
  struct Case {
    const char* what;
    Wrapper wrapper;
    std::string input;
  } cases[] = {
      {"compressFile, no such file", compressFile, path("missing")},
      {"compressFile, a directory", compressFile, path("folder")},
      {"decompressFile, no such file", decompressFile, path("missing")},
      // The stream is opened for reading and writing.
      {"decompressFile, a write-protected stream", decompressFile, path("protected.$$$")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeConsole screen("\nleft over");
    EXPECT_EQ(c.wrapper(screen.console(), c.input, path("out")), Outcome::InputNotFound);
    EXPECT_EQ(screen.console().readKey(), 'l');  // one line was waited for, no more
    EXPECT_EQ(screen.shown(), c.input + " Datei nicht gefunden\n");
    EXPECT_FALSE(fileExists(path("out")));
  }
}

TEST_F(CodecFilesTest, TheWaitForEnterEndsWhenNoKeyCanCome) {
  PipeConsole screen("");  // the keyboard is gone
  EXPECT_EQ(compressFile(screen.console(), path("missing"), path("out")), Outcome::InputNotFound);
  EXPECT_EQ(screen.shown(), path("missing") + " Datei nicht gefunden\n");
}

TEST_F(CodecFilesTest, AnEmptyNameShowsTheUsageAndEndsTheProgram) {
  writeFile(path("in"), "abc");
  struct Case {
    const char* what;
    Wrapper wrapper;
    std::string input, output, usage;
  } cases[] = {
      {"compressFile, no input", compressFile, "", path("out"), "Usage: testc inputfile outputfile"},
      {"compressFile, no output", compressFile, path("in"), "", "Usage: testc inputfile outputfile"},
      {"decompressFile, no input", decompressFile, "", path("out"), "Usage: testd inputfile outputfile"},
      {"decompressFile, no output", decompressFile, path("in"), "", "Usage: testd inputfile outputfile"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeConsole screen;
    int status = -1;
    try {
      c.wrapper(screen.console(), c.input, c.output);
    } catch (const platform::ProgramExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(screen.shown(), "\n" + c.usage + "\n\n");
    EXPECT_FALSE(fileExists(path("out")));
  }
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
      {"compressFile into a missing directory", compressFile, path("in"), path("no/out"),
       platform::dos::PathNotFound},
      {"compressFile through a link", compressFile, path("in"), path("link.$$$"),
       platform::dos::AccessDenied},
      {"decompressFile onto a write-protected file", decompressFile, path("stream"),
       path("protected"), platform::dos::AccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PipeConsole screen;
    int error = 0;
    try {
      c.wrapper(screen.console(), c.input, c.output);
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
  PipeConsole screen;
  EXPECT_EQ(decompressFile(screen.console(), path("stream"), path("out")), Outcome::Damaged);
  EXPECT_EQ(screen.shown(), "");
}

TEST_F(CodecFilesTest, ADiskErrorIsReportedToTheCaller) {
  // 100000 bytes of text compress to well over one piece of output.
  std::string text;
  for (int i = 0; text.size() < 100000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  writeFile(path("in"), text);
  // The message is checked by the codec tests.
  const RunResult r = runInChild(
      [&] {
        PipeConsole screen;
        const Outcome outcome = compressFile(screen.console(), path("in"), path("input.$$$"));
        return outcome == Outcome::DiskError ? 0 : 1;
      },
      {.fileSizeLimit = 4096});
  EXPECT_TRUE(r.signal == 0 && r.status == 0);
  EXPECT_EQ(readFile(path("input.$$$")).size(), 4096u);
}

TEST_F(CodecFilesTest, NoMemoryForTheDictionaryIsFatalError203) {
  writeFile(path("in"), "abc");
  writeFile(path("stream"), AbcStream);
  const Wrapper compress = compressFile;
  const Wrapper decompress = decompressFile;
  for (Wrapper wrapper : {compress, decompress}) {
    const std::string input = wrapper == compress ? path("in") : path("stream");
    const RunResult r = runInChild(
        [&] {
          PipeConsole screen;
          try {
            wrapper(screen.console(), input, path("out"));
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
