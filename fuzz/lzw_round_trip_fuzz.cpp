// Any bytes compressed and expanded again must come back unchanged. The first
// byte chooses the largest code width (9 to 13) and whether the cores run
// directly or through the file wrappers (width 13); the rest is the data.
// The stream must be the one the slow reference compressor writes, and the
// slow reference reader must read it back to the data too.
#include <cstdio>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/lzw_reference.h"
#include "lzw/codec.h"
#include "lzw/codec_files.h"
#include "platform/file.h"
#include "test_support/files.h"
#include "test_support/lzw_reference.h"

namespace {

using fuzz_support::scratch;

lzw::Status compressWithCore(const std::string& from, const std::string& to, int maxWidth) {
  static const auto area = std::make_unique<lzw::CompressWorkArea>();
  platform::File input = platform::File::open(from, platform::Access::ReadOnly);
  platform::File output = platform::File::create(to);
  lzw::Codec codec;
  const lzw::Outcome outcome = codec.lzwCompress(input, output, 0, *area, maxWidth);
  input.close();
  output.close();
  return outcome.status;
}

lzw::Status expandWithCore(const std::string& from, const std::string& to, int maxWidth) {
  static const auto area = std::make_unique<lzw::ExpandWorkArea>();
  platform::File input = platform::File::open(from, platform::Access::ReadOnly);
  platform::File output = platform::File::create(to);
  lzw::Codec codec;
  const lzw::Outcome outcome = codec.lzwExpand(input, output, 0, *area, maxWidth);
  input.close();
  output.close();
  return outcome.status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool throughWrappers = data[0] / 5 % 2 == 1;
  const int maxWidth = throughWrappers ? lzw::MaxCodeWidth : lzw::MinCodeWidth + data[0] % 5;
  const std::string_view original(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string source = scratch().file("original");
  const std::string stream = scratch().file("compressed");
  const std::string back = scratch().file("expanded");
  test_support::writeFile(source, original);

  if (throughWrappers) {
    std::remove(stream.c_str());  // the compressor's output is always a new file
    FUZZ_CHECK(lzw::compressFile(source, stream).status == lzw::Status::Completed);
    FUZZ_CHECK(lzw::decompressFile(stream, back).status == lzw::Status::Completed);
  } else {
    FUZZ_CHECK(compressWithCore(source, stream, maxWidth) == lzw::Status::Completed);
    FUZZ_CHECK(expandWithCore(stream, back, maxWidth) == lzw::Status::Completed);
  }
  const std::string compressed = test_support::readFile(stream);
  FUZZ_CHECK(compressed == test_support::lzw_reference::referenceStream(original, maxWidth));
  FUZZ_CHECK(test_support::readFile(back) == original);
  FUZZ_CHECK(fuzz_reference::expandStream(compressed, maxWidth) == std::string(original));
  return 0;
}
