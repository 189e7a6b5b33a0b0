/*
 * Makes consoles that a test can drive without a terminal. The handlers in force before a console
 * is made are copied and put back after it, with signals blocked throughout. The pipe version
 * writes its keys before the console exists; reading the screen back ends the console first.
 */
#include "test_support/consoles.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <stdexcept>

namespace test_support {

std::unique_ptr<console::Console> consoleOn(int outputFd, int inputFd, int resultFd, int messageFd) {
  // Signals wait meanwhile, so that none finds the console's handler
  // between its arrival and the return of the test's.
  sigset_t all;
  sigset_t before;
  ::sigfillset(&all);
  ::sigprocmask(SIG_BLOCK, &all, &before);
  // Covers signals 1 to 31; real-time signals are left alone.
  constexpr int Taken = 32;
  struct sigaction saved[Taken] {};
  for (int sig = 1; sig < Taken; ++sig) ::sigaction(sig, nullptr, &saved[sig]);
  auto console = std::make_unique<console::Console>(outputFd, inputFd, resultFd, messageFd);
  for (int sig = 1; sig < Taken; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &saved[sig], nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  return console;
}

PipeConsole::PipeConsole(std::string_view keys) {
  int keyboard[2];
  if (::pipe2(screen_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // Non-blocking while the keys go in: too many give a short write, and so the exception below,
  // instead of a hang with nobody reading. The reading end is made blocking again afterwards.
  if (::pipe2(keyboard, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(screen_[0]);
    ::close(screen_[1]);
    throw std::runtime_error("pipe");
  }
  constexpr int Capacity = 1 << 20;
  ::fcntl(screen_[1], F_SETPIPE_SZ, Capacity);
  ::fcntl(keyboard[1], F_SETPIPE_SZ, Capacity);
  const bool typed =
      keys.empty() || ::write(keyboard[1], keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  ::close(keyboard[1]);  // no key beyond these will come
  keyboard_ = keyboard[0];
  ::fcntl(keyboard_, F_SETFL, ::fcntl(keyboard_, F_GETFL) & ~O_NONBLOCK);
  if (!typed) {
    for (int fd : {screen_[0], screen_[1], keyboard_}) ::close(fd);
    throw std::runtime_error("the keys do not fit in a pipe");
  }
  console_ = consoleOn(screen_[1], keyboard_);
}

PipeConsole::~PipeConsole() {
  console_.reset();
  for (int fd : {screen_[0], screen_[1], keyboard_})
    if (fd >= 0) ::close(fd);
}

std::string PipeConsole::shown() {
  // The console goes first, while its descriptor is still open. The read loop ends only once the
  // writing end is closed.
  console_.reset();
  ::close(screen_[1]);
  screen_[1] = -1;
  std::string all;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(screen_[0], buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
  return all;
}

}  // namespace test_support
