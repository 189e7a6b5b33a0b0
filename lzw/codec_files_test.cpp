#include "lzw/codec_files.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "lzw/lzw_format.h"
#include "platform/dos_error.h"
#include "test_support/child_process.h"
#include "test_support/data.h"
#include "test_support/files.h"
#include "test_support/lzw_reference.h"

namespace lzw {
namespace {

using platform::Access;
using platform::File;
using test_support::fileExists;
using test_support::randomBytes;
using test_support::readFile;
using test_support::runInChild;
using test_support::RunResult;
using test_support::writeFile;

// ClearCode, 97, 98, 99, EndCode
const std::string AbcStream("\x00\xC3\x88\x19\x13\x10", 6);

// Text that compresses to well over one piece of output.
std::string someText(std::size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return text;
}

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
  writeFile(path("in"), someText(100000));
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

// The entry points on open files start where the files stand and leave
// them open: a stream behind a header, expanded from behind it, and a
// compression that must shrink judged by what remains of the input.
TEST_F(CodecFilesTest, OpenFilesAreWorkedFromWhereTheyStandAndStayOpen) {
  const std::string data = someText(20000);
  const std::string header = "header bytes that stay";
  writeFile(path("plain"), header + data);
  writeFile(path("packed"), header);
  {
    File input = File::open(path("plain"), Access::ReadOnly);
    input.seek(header.size());
    File output = File::open(path("packed"), Access::ReadWrite);
    output.seek(header.size());
    EXPECT_EQ(compressFile(input, output, Shrinking::Required).status, Status::Completed);
    EXPECT_TRUE(input.isOpen() && output.isOpen());
    output.write("!", 1);  // still open, and where the stream ended
  }
  const std::string stream = test_support::lzw_reference::referenceStream(data);
  EXPECT_EQ(readFile(path("packed")), header + stream + "!");
  {
    File input = File::open(path("packed"), Access::ReadOnly);
    input.seek(header.size());
    File output = File::create(path("unpacked"));
    output.write("<", 1);
    EXPECT_EQ(decompressFile(input, output).status, Status::Completed);
    EXPECT_TRUE(input.isOpen() && output.isOpen());
  }
  EXPECT_EQ(readFile(path("unpacked")), "<" + data);

  // Random bytes grow: given up once the stream reaches what remains of
  // the input, which here is less than the whole file.
  const std::string random = randomBytes(200000, 3);
  writeFile(path("random"), random);
  for (const std::uint64_t skipped : {std::uint64_t{0}, std::uint64_t{150000}}) {
    SCOPED_TRACE(skipped);
    File input = File::open(path("random"), Access::ReadOnly);
    input.seek(skipped);
    File output = File::create(path("grown"));
    EXPECT_EQ(compressFile(input, output, Shrinking::Required).status, Status::NotSmaller);
    EXPECT_LT(output.size(), random.size() - skipped);
    EXPECT_EQ(compressFile(input, output).status, Status::Completed);  // nothing left of the input
  }
}

TEST_F(CodecFilesTest, ADiskErrorOnOpenFilesCarriesTheFailedFile) {
  writeFile(path("in"), someText(100000));
  const RunResult r = runInChild(
      [&] {
        File input = File::open(path("in"), Access::ReadOnly);
        File output = File::create(path("out"));
        const Outcome outcome = compressFile(input, output);
        if (outcome.status != Status::DiskError || !outcome.diskError) return 1;
        std::fprintf(stderr, "%d %s", outcome.diskError->code(), outcome.diskError->path().c_str());
        return 0;
      },
      {.fileSizeLimit = 4096});
  EXPECT_TRUE(r.signal == 0 && r.status == 0);
  EXPECT_EQ(r.errors, std::to_string(platform::dos::DiskWriteError) + " " + path("out"));
}

// Memory of the test process, read as a file: the codec reads `data` and
// then meets an unmapped page, where the read fails with an I/O error.
class FailingRegion {
 public:
  explicit FailingRegion(const std::string& data) : size_(data.size() + 4 * CodecBufferSize) {
    void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<char*>(p);
    std::memcpy(base_, data.data(), data.size());
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t mapped = (data.size() + page - 1) / page * page;
    ::munmap(base_ + mapped, size_ - mapped);
    size_ = mapped;
  }
  ~FailingRegion() {
    if (base_ != nullptr) ::munmap(base_, size_);
  }
  bool ok() const { return base_ != nullptr; }
  std::uint64_t address() const { return reinterpret_cast<std::uintptr_t>(base_); }

 private:
  std::size_t size_;
  char* base_ = nullptr;
};

TEST_F(CodecFilesTest, AReadErrorOnOpenFilesCarriesTheFailedFile) {
  // The start of a stream that goes on past the region: read as it is, or
  // expanded, it gives a first piece and then fails.
  const std::string stream = test_support::lzw_reference::referenceStream(someText(16 * CodecBufferSize));
  ASSERT_GT(stream.size(), 2 * CodecBufferSize);
  FailingRegion region(stream.substr(0, CodecBufferSize));
  ASSERT_TRUE(region.ok());
  for (const bool compressing : {true, false}) {
    SCOPED_TRACE(compressing ? "compressing" : "expanding");
    const RunResult r = runInChild([&] {
      File input = File::open("/proc/self/mem", Access::ReadOnly);
      input.seek(region.address());
      File output = File::create(path("out"));
      const Outcome outcome = compressing ? compressFile(input, output) : decompressFile(input, output);
      if (outcome.status != Status::DiskError || !outcome.diskError) return 1;
      std::fprintf(stderr, "%d %s", outcome.diskError->code(), outcome.diskError->path().c_str());
      return 0;
    });
    EXPECT_TRUE(r.signal == 0 && r.status == 0) << r.status;
    EXPECT_EQ(r.errors, std::to_string(platform::dos::ReadFault) + " /proc/self/mem");  // EIO
  }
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
