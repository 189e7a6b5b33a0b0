#include "platform/process.h"

namespace platform {

int endAsInterrupted() {
  struct sigaction current {};
  if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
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

RunGuard::~RunGuard() { sigaction(SIGXFSZ, &previousXfsz_, nullptr); }

}  // namespace platform
