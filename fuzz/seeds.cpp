/*
 * Builds the fuzz targets' inputs afresh on each call: seedsFor picks the builder for a target,
 * and the builder joins a label, the control bytes that target decodes first, if it has any, and a
 * payload. Payloads come from running the real encoder or compressor on chosen contents, or from
 * marks placed at chosen offsets. A failed encoding or compression throws, so the caller gets no
 * partial list. Encoding changes the process's current directory for a while, so calls must not
 * overlap across threads.
 */
#include "fuzz/seeds.h"

#include <memory>
#include <stdexcept>

#include "fuzz/fuzz_support.h"
#include "lzw/codec.h"
#include "quox/encode.h"
#include "quox/run_state.h"
#include "test_support/consoles.h"
#include "test_support/data.h"
#include "test_support/files.h"

namespace fuzz_seeds {

namespace {

using namespace std::string_view_literals;
using test_support::bytesOf;
using test_support::randomBytes;

std::string text(std::size_t size) {
  return test_support::repeated("Der Quelltext wird komprimiert, bevor er verschluesselt wird. ", size);
}

// The file the encode pipeline makes of `contents`, in a scratch directory
// of its own, the password typed on a pipe as a script would.
std::string encoded(const std::string& contents, const std::string& password, int depth) {
  // Locals are destroyed in reverse order, so the old current directory is entered again before
  // the scratch directory goes.
  const test_support::ScratchDirectory scratch;
  const test_support::EnteredDirectory inScratch(scratch.path());
  test_support::writeFile("source", contents);
  // Two lines, the password and its repetition; an empty password still sends two newlines.
  test_support::PipeConsole console(password + "\n" + password + "\n");
  auto state = std::make_unique<quox::RunState>();
  state->sourceName = "source";
  state->targetName = "encoded";
  state->coding.keyDepth = depth;
  if (quox::encodeFile(*state, console.console()) != 0) throw std::runtime_error("encodeFile");
  // The result is read before the locals are destroyed, while the directory still exists.
  return test_support::readFile("encoded");
}

// The compressor's stream of `data` at the largest width `maxWidth`.
std::string compressed(const std::string& data, int maxWidth) {
  auto area = std::make_unique<lzw::CompressWorkArea>();
  lzw::SpanSource input({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  lzw::VectorSink output;
  if (lzw::lzwCompress(input, output, *area, maxWidth).status != lzw::Status::Completed)
    throw std::runtime_error("lzwCompress");
  return {output.bytes().begin(), output.bytes().end()};
}

// Values 128 to 255 survive the cast to char, because the targets read the byte as unsigned. 0
// gives a string of one NUL, not an empty one.
std::string controlByte(int value) { return std::string(1, static_cast<char>(value)); }

// No control byte here: the header target takes its whole input as the encoded file.
std::vector<Seed> headerSeeds() {
  const std::string archive = "PK\x03\x04" + randomBytes(3000, 3);
  return {
      {"text-depth-7", encoded(text(2000), "geheim", 7)},
      {"empty-password-depth-1", encoded("", "", 1)},
      {"long-password-depth-3750", encoded(text(100), std::string(255, 'p'), 3750)},
      {"stored-archive-depth-100", encoded(archive, "\x81\x84\x94\xE1", 100)},
      {"cut-after-header-field", encoded(text(50), "abc", 20).substr(0, 60)},
      {"stored-beyond-one-block", encoded("PK\x03\x04" + randomBytes(40500, 4), "pw", 33)},
  };
}

// Control byte: the largest width less 9, plus 5 for each junk byte before
// the stream, plus 20 times the choice of the pieces (0: the stream whole,
// 2: pieces of 3 bytes).
std::vector<Seed> expandSeeds() {
  std::vector<Seed> seeds;
  const std::pair<const char*, std::string> inputs[] = {
      {"empty", ""},
      {"abc", "abc"},
      {"aaaa", "aaaa"},
      {"text", text(20000)},
      {"random", randomBytes(12000, 1)},
      {"run", std::string(70000, 'x')},
  };
  for (const auto& [name, data] : inputs) {
    // The control byte must name the width the stream was compressed with. Width 11 gives 2, which
    // the target reads as 9 + 2 % 5 = 11, with 2 / 5 = 0 bytes skipped and piece choice 2 / 20 =
    // 0.
    for (int width : {9, 11, 13}) {
      seeds.push_back({std::string(name) + "-width-" + std::to_string(width),
                       controlByte(width - 9) + compressed(data, width)});
    }
  }
  // 14: 14 % 5 = 4 gives width 13, and 14 / 5 = 2 passes over the two junk bytes.
  seeds.push_back({"abc-after-two-junk-bytes", controlByte(4 + 2 * 5) + "\x55\xAA" + compressed("abc", 13)});
  // 44: width 13 again; 44 / 5 % 4 = 0 skips nothing, and 44 / 20 = 2 picks pieces of 3.
  seeds.push_back({"text-in-pieces-of-3", controlByte(4 + 2 * 20) + compressed(text(20000), 13)});
  return seeds;
}

// Control byte: the largest width less 9, plus 5 times the choice of the
// pieces (0: the input whole, 3: pieces of 5 bytes).
std::vector<Seed> roundTripSeeds() {
  std::vector<Seed> seeds;
  const std::pair<const char*, std::string> inputs[] = {
      {"empty", ""},
      {"one-byte", "x"},
      {"text", text(3000)},
      {"random-two-cycles", randomBytes(20000, 2)},
      {"run", std::string(40000, '\0')},
  };
  for (const auto& [name, data] : inputs) {
    seeds.push_back({std::string(name) + "-width-9", controlByte(0) + data});
    seeds.push_back({std::string(name) + "-width-13", controlByte(4) + data});
    // 19: 19 % 5 = 4 gives width 13, and 19 / 5 = 3 picks pieces of 5.
    seeds.push_back({std::string(name) + "-width-13-in-pieces", controlByte(4 + 3 * 5) + data});
  }
  return seeds;
}

// Entry selector 0 (a plain file), the name's length and the name, then the
// contents.
Seed identifySeed(const char* label, const std::string& name, const std::string& contents) {
  // The length has one byte, so a name may have at most 255 characters; "brief.qox" gives the
  // bytes 0 and 9, then the name.
  return {label, controlByte(0) + controlByte(static_cast<int>(name.size())) + name + contents};
}

std::vector<Seed> identifySeeds() {
  // A stub of one 512-byte page followed by a chain of two ARC records.
  std::string selfExtracting = bytesOf(512, {{0, test_support::exeHeader(1, 512)}});
  // The records start at 512 and 541, and a lone 1A stands at 570.
  selfExtracting += bytesOf(29, {{0, "\x1A\x02"}}) + bytesOf(29, {{0, "\x1A\x08"}}) + "\x1A";
  return {
      identifySeed("encoded-file", "brief.qox", encoded(text(500), "pw", 10)),
      identifySeed("lzw-stream", "input.$$$", compressed(text(500), 13)),
      identifySeed("zip", "archiv.zip", bytesOf(300, {{0, "PK\x03\x04"}})),
      identifySeed("lh", "archiv.lzh", bytesOf(300, {{2, "-lh5-"}})),
      identifySeed("lh1-arx", "DATEN.ARX", bytesOf(300, {{2, "-lh1-"}})),
      identifySeed("crush", "x.cru", bytesOf(100, {{0, "CRUSH"}})),
      identifySeed("cpz", "DATA.CPZ", bytesOf(300, {{0, "A\0\0\0"sv}})),
      identifySeed("lbr", "ALT.LBR", bytesOf(300, {})),
      identifySeed("gzip", "a.gz", bytesOf(300, {{0, "\x1F\x8B\x08\x08"}})),
      identifySeed("large-pk-mark", "pk.exe", bytesOf(400, {{30, "PK"}})),
      identifySeed("dlz", "dlz.exe", bytesOf(400, {{0, "\x0B\x0E"}, {35, "dlz"}})),
      identifySeed("tail-dwc", "a.dwc", bytesOf(300, {{297, "DWC"}})),
      identifySeed("self-extracting-arc", "SFX.EXE", selfExtracting),
      identifySeed("short", "kurz", "0123456789"),
      identifySeed("long-name", std::string(90, 'n') + ".zip", bytesOf(300, {{0, "PK\x03\x04"}})),
      identifySeed("dos-separators", "C:\\ARCHIV\\X.ARX", bytesOf(300, {{5, "$ARX"}})),
  };
}

}  // namespace

const std::vector<std::string>& targetNames() {
  static const std::vector<std::string> names{"header", "lzw_expand", "lzw_round_trip", "identify", "decode"};
  return names;
}

// Callers treat an empty list as an unknown target, so a name added to targetNames needs a branch
// here too.
std::vector<Seed> seedsFor(std::string_view target) {
  if (target == "header" || target == "decode") return headerSeeds();
  if (target == "lzw_expand") return expandSeeds();
  if (target == "lzw_round_trip") return roundTripSeeds();
  if (target == "identify") return identifySeeds();
  return {};
}

}  // namespace fuzz_seeds
