#include "platform/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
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

pid_t terminalForegroundGroup() {
  const int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return -1;
  const pid_t group = ::tcgetpgrp(tty);
  ::close(tty);
  return group;
}

int endAsInterrupted() {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return ExitInterrupted;
  // Held back in this thread until the default action is in place and the
  // signal has gone out to everyone it is for; then it ends the process.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  ::sigaction(SIGINT, &byDefault, nullptr);
  const pid_t foreground = terminalForegroundGroup();
  if (foreground > 0 && foreground == ::getpgrp()) {
    ::kill(-foreground, SIGINT);
  } else {
    ::raise(SIGINT);
  }
  ::pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);  // ends the process here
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
