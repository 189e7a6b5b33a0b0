#include "platform/process.h"

namespace platform {

RunGuard::RunGuard() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previousInt_);
  sigaction(SIGXFSZ, &ignore, &previousXfsz_);
}

RunGuard::~RunGuard() {
  sigaction(SIGXFSZ, &previousXfsz_, nullptr);
  sigaction(SIGINT, &previousInt_, nullptr);
}

}  // namespace platform
