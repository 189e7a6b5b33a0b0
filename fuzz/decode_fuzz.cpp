// Any file decoded by the decode pipeline, in process, in a directory of its
// own: the password typed (on a pipe, as a script types it) is the one the
// file's header holds, so that a file whose header passes the checks goes
// on through the split, the header strip, the join, the cipher and, for a
// compressed payload, the expansion. The pipeline must end with status 0,
// or 1 for a payload the codec calls damaged, and never with a fatal error
// but the one for a file shorter than its signature; the source stays as it
// was; a run that decodes leaves the target and no working file, a damaged
// payload stays in "input.$$$".
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <span>

#include "container/header.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "quox/decode.h"
#include "quox/pipeline_files.h"
#include "quox/run_state.h"
#include "test_support/consoles.h"
#include "test_support/files.h"

namespace {

using quox::WorkingFileNames;
constexpr char Source[] = "encoded";
constexpr char Target[] = "decoded";

// The password the header holds, read as the decoder reads it; empty when
// the file has no header to read it from.
std::string passwordOf(std::span<const std::uint8_t> file) {
  if (file.size() < 10) return {};
  auto state = std::make_unique<container::CodingState>();
  const std::span<const std::uint8_t> start = file.first(std::min(file.size(), container::HeaderBufferSize));
  const std::uint16_t length = container::probeHeaderLength(*state, start);
  if (length > container::HeaderBufferSize) return {};
  container::readHeader(*state, start, length);
  container::parseHeader(*state);
  return state->password;
}

bool exists(const char* name) { return ::access(name, F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const test_support::EnteredDirectory inScratch(fuzz_support::scratch().path());
  for (const char* name : WorkingFileNames) ::unlink(name);
  ::unlink(Target);
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  test_support::writeFile(Source, contents);

  test_support::PipeConsole console(passwordOf({data, size}) + "\n");
  int status = -1;
  {
    auto state = std::make_unique<quox::RunState>();
    state->sourceName = Source;
    state->targetName = Target;
    try {
      status = quox::decodeFile(*state, console.console());
    } catch (const platform::DosError& error) {
      FUZZ_CHECK(error.code() == platform::dos::ReadPastEnd && size < 10);
    } catch (const platform::ProgramExit&) {
      fuzz_support::fail(__FILE__, __LINE__, "the pipeline ended the program");
    }
  }
  const std::string shown = console.shown();

  FUZZ_CHECK(test_support::readFile(Source) == contents);
  if (status < 0) return 0;
  FUZZ_CHECK(status == 0 || status == 1);
  const bool refused = shown.find("Fehler in Datei") != std::string::npos ||
                       shown.find("Zusatzcode unzuläsig") != std::string::npos ||
                       shown.find("Falsches Passwort") != std::string::npos;
  // Whatever the outcome, no working file stays; a target is there exactly
  // when the run succeeded.
  for (const char* name : WorkingFileNames) FUZZ_CHECK(!exists(name));
  FUZZ_CHECK((status == 0) == exists(Target));
  if (status == 0) FUZZ_CHECK(!refused);
  if (status == 1) FUZZ_CHECK(refused);
  return 0;
}
