/*
 * Wraps the system calls that keep secrets out of core dumps and leftover memory, and that set how
 * SIGINT and SIGXFSZ end or spare the process.
 */
#include "platform/process.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <cstring>

namespace platform {

void protectProcessMemory() {
  const rlimit noCore{0, 0};
  ::setrlimit(RLIMIT_CORE, &noCore);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void wipeMemory(void* data, std::size_t size) noexcept {
  if (size > 0) ::explicit_bzero(data, size);
}

// Not inlined, so that the area lies below the caller's frame.
[[gnu::noinline]] void wipeStackBelow() noexcept {
  char area[64 * 1024];
  ::explicit_bzero(area, sizeof area);
}

int endAsInterrupted() {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
    // With a handler installed or SIGINT blocked, the raise could return and the caller would get
    // 130 (128 + 2), so both are undone first.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    ::sigaction(SIGINT, &byDefault, nullptr);
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    ::sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);
    ::raise(SIGINT);  // ends the process here
  }
  return ExitInterrupted;
}

RunGuard::RunGuard() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousXfsz_);
}

// Puts back what the constructor saved, so nested guards must end in reverse order.
RunGuard::~RunGuard() { sigaction(SIGXFSZ, &previousXfsz_, nullptr); }

}  // namespace platform
