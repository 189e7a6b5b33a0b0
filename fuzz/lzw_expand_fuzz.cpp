// Any bytes as a compressed stream for lzwExpand. The first byte chooses the
// largest code width (9 to 13) and how far into the file the stream starts
// (0 to 3 bytes); the rest is the file. The expansion must end, completed or
// damaged, exactly when the slow reference reader says so, with the same
// bytes; and it must not depend on what the work area held before.
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "fuzz/lzw_reference.h"
#include "lzw/codec.h"
#include "platform/file.h"
#include "test_support/files.h"

namespace {

struct Expansion {
  lzw::Status status;
  std::string output;
};

Expansion expand(const std::string& inputPath, std::uint32_t offset, int maxWidth, std::uint8_t leftover) {
  static const auto area = std::make_unique<lzw::ExpandWorkArea>();
  std::memset(area.get(), leftover, sizeof *area);
  const std::string outputPath = fuzz_support::scratch().file("expanded");
  platform::File input = platform::File::open(inputPath, platform::Access::ReadOnly);
  platform::File output = platform::File::create(outputPath);
  lzw::Codec codec;
  const lzw::Status status = codec.lzwExpand(input, output, offset, *area, maxWidth).status;
  input.close();
  output.close();
  return {status, test_support::readFile(outputPath)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int maxWidth = lzw::MinCodeWidth + data[0] % 5;
  const std::uint32_t offset = data[0] / 5 % 4;
  const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string inputPath = fuzz_support::scratch().file("stream");
  test_support::writeFile(inputPath, file);

  const Expansion first = expand(inputPath, offset, maxWidth, 0x00);
  FUZZ_CHECK(first.status != lzw::Status::DiskError);
  const auto expected =
      fuzz_reference::expandStream(offset < file.size() ? file.substr(offset) : std::string_view{}, maxWidth);
  FUZZ_CHECK((first.status == lzw::Status::Completed) == expected.has_value());
  if (expected) FUZZ_CHECK(first.output == *expected);
  const Expansion second = expand(inputPath, offset, maxWidth, 0xA5);
  FUZZ_CHECK(second.status == first.status);
  if (expected) FUZZ_CHECK(second.output == first.output);
  return 0;
}
