// Any file decoded by the decode pipeline, in process, in a directory of its
// own: the password typed (on a pipe, as a script types it) is the one the
// file's header holds, so that a file whose header passes the checks goes
// on through the split, the header strip, the join, the cipher and, for a
// compressed payload, the expansion. The pipeline must end with status 0,
// or 1 for a payload the codec calls damaged, and never with a fatal error
// but the one for a file shorter than its signature; the source stays as it
// was; a run that decodes leaves the target and no working file, a damaged
// payload stays in "input.$$$".
#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "container/header.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_error.h"
#include "platform/file.h"
#include "platform/process.h"
#include "quox/decode.h"
#include "quox/work_files.h"
#include "quox/run_state.h"

namespace {

using quox::WorkingFileNames;
constexpr char Source[] = "encoded";
constexpr char Target[] = "decoded";
constexpr char ConsoleFile[] = "console.txt";

// The password the header holds, read as the decoder reads it; empty when
// the file has no header to read it from.
std::string passwordOf(std::size_t size) {
  if (size < 10) return {};
  auto state = std::make_unique<container::CodingState>();
  const std::uint16_t length = container::probeHeaderLength(*state, Source);
  if (length > container::HeaderBufferSize) return {};
  container::readHeader(*state, Source, length);
  container::parseHeader(*state);
  return state->password;
}

bool exists(const char* name) { return ::access(name, F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool inScratch = ::chdir(fuzz_support::scratch().path().c_str()) == 0;
  FUZZ_CHECK(inScratch);
  for (const char* name : WorkingFileNames) ::unlink(name);
  ::unlink(Target);
  const std::string_view contents(reinterpret_cast<const char*>(data), size);
  fuzz_support::writeBytes(Source, contents);

  int keys[2];
  FUZZ_CHECK(::pipe(keys) == 0);
  const std::string typed = passwordOf(size) + "\n";
  FUZZ_CHECK(::write(keys[1], typed.data(), typed.size()) == static_cast<ssize_t>(typed.size()));
  ::close(keys[1]);
  const int screen = ::open(ConsoleFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(screen >= 0);

  int status = -1;
  {
    auto console = fuzz_support::consoleOn(screen, keys[0]);
    auto state = std::make_unique<quox::RunState>();
    state->sourceName = Source;
    state->targetName = Target;
    try {
      status = quox::decodeFile(*state, *console);
    } catch (const platform::DosError& error) {
      FUZZ_CHECK(error.code() == platform::dos::ReadPastEnd && size < 10);
    } catch (const platform::ProgramExit&) {
      fuzz_support::fail(__FILE__, __LINE__, "the pipeline ended the program");
    }
  }
  ::close(screen);
  ::close(keys[0]);

  FUZZ_CHECK(fuzz_support::readBytes(Source) == contents);
  if (status < 0) return 0;
  FUZZ_CHECK(status == 0 || status == 1);
  const std::string shown = fuzz_support::readBytes(ConsoleFile);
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
