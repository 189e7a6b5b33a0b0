#include "fuzz/fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <signal.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzz_support {

Scratch::Scratch() {
  std::error_code ignored;
  const std::string base = std::filesystem::is_directory("/dev/shm", ignored)
                               ? std::string("/dev/shm")
                               : std::filesystem::temp_directory_path().string();
  std::string pattern = base + "/quox-fuzz-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  path_ = pattern;
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

const Scratch& scratch() {
  static const Scratch instance;
  return instance;
}

void writeBytes(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

std::string readBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

namespace {

// A console takes the signals that end a process, to put a terminal back
// before it goes. libFuzzer needs its own handlers (SIGALRM is its timer for
// hangs, SIGSEGV and the others its crash reports), so they come back.
// When it goes, it puts back the handlers it found, which are these again.
// Signals wait meanwhile: libFuzzer's timer (SIGALRM, every second) must not
// find the console's handler, which would end the process quietly.
std::unique_ptr<platform::Console> makeConsole(int outputFd, int inputFd) {
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  constexpr int Taken = 32;
  struct sigaction saved[Taken] {};
  for (int sig = 1; sig < Taken; ++sig) ::sigaction(sig, nullptr, &saved[sig]);
  auto console = std::make_unique<platform::Console>(outputFd, inputFd);
  for (int sig = 1; sig < Taken; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &saved[sig], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return console;
}

}  // namespace

std::unique_ptr<platform::Console> consoleOn(int outputFd, int inputFd) {
  return makeConsole(outputFd, inputFd);
}

platform::Console& quietConsole() {
  static const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  static const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  static const std::unique_ptr<platform::Console> console = makeConsole(output, input);
  return *console;
}

void fail(const char* file, int line, const char* what) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::fflush(stderr);
  std::abort();
}

int lowestFreeDescriptor() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
  return fd;
}

}  // namespace fuzz_support
