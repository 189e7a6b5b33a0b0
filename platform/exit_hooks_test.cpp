// Which thread a signal can reach: SignalBlock holds the hooks' signals back
// in its own thread only, and a thread started under EverySignalBlocked
// takes none, so that a signal for the process goes to the thread that is
// free to take it.
#include "platform/exit_hooks.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace platform {
namespace {

sigset_t currentMask() {
  sigset_t mask;
  sigemptyset(&mask);
  ::pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return mask;
}

bool blocks(const sigset_t& mask, int signal) { return sigismember(&mask, signal) == 1; }

TEST(SignalMasks, SignalBlockHoldsBackItsThreadsSignalsOnly) {
  ASSERT_FALSE(blocks(currentMask(), SIGINT));
  std::atomic<bool> look{false};
  sigset_t inside{}, other{};
  std::thread running([&] {
    while (!look) std::this_thread::yield();
    other = currentMask();
  });
  {
    const SignalBlock block;
    inside = currentMask();
    look = true;
    running.join();
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) {
    EXPECT_TRUE(blocks(inside, signal)) << signal;
    EXPECT_FALSE(blocks(other, signal)) << signal << " in another thread";
    EXPECT_FALSE(blocks(currentMask(), signal)) << signal << " given back";
  }
}

TEST(SignalMasks, AThreadStartedUnderEverySignalBlockedTakesNone) {
  sigset_t helper{};
  std::thread started;
  {
    const EverySignalBlocked none;
    started = std::thread([&helper] { helper = currentMask(); });
  }
  started.join();
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGPIPE, SIGUSR1, SIGALRM, SIGCHLD})
    EXPECT_TRUE(blocks(helper, signal)) << signal;
  EXPECT_FALSE(blocks(currentMask(), SIGINT)) << "the starting thread has its mask back";

  // A signal sent to the process while such a thread runs waits for the
  // thread that blocks it no longer, and is taken there.
  static std::atomic<pthread_t> takenBy{};
  struct sigaction mine {
  }, before{};
  mine.sa_handler = [](int) { takenBy = ::pthread_self(); };
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &mine, &before), 0);
  std::atomic<bool> stop{false};
  {
    const EverySignalBlocked none;
    started = std::thread([&stop] {
      while (!stop) std::this_thread::yield();
    });
  }
  {
    const SignalBlock block;  // SIGUSR1 among the hooks' signals
    ::kill(::getpid(), SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(takenBy.load(), pthread_t{}) << "no thread took it while all blocked it";
  }  // taken here, at once, by this thread
  stop = true;
  started.join();
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(::pthread_equal(takenBy.load(), ::pthread_self()));
}

}  // namespace
}  // namespace platform
