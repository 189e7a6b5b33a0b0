// What the fuzz targets share: a scratch directory on a memory file system,
// whole-file reads and writes that bypass the code under test, a console that
// shows nothing, and the check that ends a run with a message libFuzzer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace fuzz_support {

// A fresh directory under /dev/shm (or the temporary directory when there is
// none), removed with its contents when the object goes.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// The scratch directory of this process, made on first use.
const Scratch& scratch();

// Writes exactly these bytes to `path` (created 0644 or emptied) with plain
// system calls, so that a fault of the code under test cannot hide here.
void writeBytes(const std::string& path, std::string_view bytes);
std::string readBytes(const std::string& path);

// A console on /dev/null: neither a terminal nor a keyboard. Made on first use;
// the signal handlers in place stay in place.
platform::Console& quietConsole();

// A console on the given descriptors (neither is closed by it), leaving the
// signal handlers in place as they are.
std::unique_ptr<platform::Console> consoleOn(int outputFd, int inputFd);

// Ends the run: prints `what` and aborts, so that libFuzzer keeps the input
// and a replaying test fails.
[[noreturn]] void fail(const char* file, int line, const char* what);

// The lowest descriptor number free now; a call that leaves a file open
// moves it up.
int lowestFreeDescriptor();

}  // namespace fuzz_support

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::fuzz_support::fail(__FILE__, __LINE__, #condition))

// The fuzz targets' entry point, as libFuzzer calls it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
