// The end of an interrupted run: SIGINT to the terminal's foreground group
// when the process is in it, to the process alone when it is not, nothing
// where SIGINT is ignored.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "test_support/child_process.h"

namespace platform {
namespace {

enum class Place { InTheForegroundGroup, InAGroupOfItsOwn };

// How the run that ends and a bystander in the terminal's foreground group
// end: each as 128 + signal, or its exit status.
struct Ends {
  int run = -1;
  int bystander = -1;
};

int endOf(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// In a session of its own with a pseudo-terminal as the controlling
// terminal: a bystander that waits in the foreground group, and a run that
// calls endAsInterrupted from `place`, SIGINT ignored or not. The session's
// leader, in the foreground group too, ignores SIGINT and reports.
Ends endARun(Place place, bool interruptIgnored) {
  Ends ends;
  const test_support::RunResult result = test_support::runInChild(
      [&] {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 90;
        const int slave = ::open(::ptsname(master), O_RDWR);  // the controlling terminal from now on
        if (slave < 0 || ::tcgetpgrp(slave) != ::getpgrp()) return 91;
        ::signal(SIGINT, SIG_IGN);
        int ready[2];
        if (::pipe(ready) != 0) return 92;
        const pid_t bystander = ::fork();
        if (bystander == 0) {
          ::signal(SIGINT, SIG_DFL);
          ::close(ready[0]);
          ::close(ready[1]);  // ready
          ::sleep(10);
          ::_exit(0);
        }
        ::close(ready[1]);
        char none;
        if (::read(ready[0], &none, 1) != 0) return 93;
        const pid_t run = ::fork();
        if (run == 0) {
          if (place == Place::InAGroupOfItsOwn) ::setpgid(0, 0);
          ::signal(SIGINT, interruptIgnored ? SIG_IGN : SIG_DFL);
          ::_exit(endAsInterrupted());
        }
        const int runEnd = endOf(run);
        // A bystander that no SIGINT reached is ended otherwise.
        ::usleep(100 * 1000);
        ::kill(bystander, SIGTERM);
        const int bystanderEnd = endOf(bystander);
        std::printf("%d %d", runEnd, bystanderEnd);
        return 0;
      },
      {.inputFromDevNull = true, .secondsAllowed = 20});
  EXPECT_EQ(result.status, 0) << result.errors;
  std::sscanf(result.output.c_str(), "%d %d", &ends.run, &ends.bystander);
  return ends;
}

TEST(EndAsInterrupted, InterruptsTheTerminalsForegroundGroupAsTheKeyWould) {
  const Ends inGroup = endARun(Place::InTheForegroundGroup, false);
  EXPECT_EQ(inGroup.run, 128 + SIGINT);
  EXPECT_EQ(inGroup.bystander, 128 + SIGINT) << "the whole group, as the terminal sends it";

  const Ends alone = endARun(Place::InAGroupOfItsOwn, false);
  EXPECT_EQ(alone.run, 128 + SIGINT);
  EXPECT_EQ(alone.bystander, 128 + SIGTERM) << "a process outside the group ends itself alone";

  const Ends ignored = endARun(Place::InTheForegroundGroup, true);
  EXPECT_EQ(ignored.run, ExitInterrupted) << "where SIGINT is ignored the status says it";
  EXPECT_EQ(ignored.bystander, 128 + SIGTERM) << "and nothing is sent";
}

TEST(EndAsInterrupted, WithoutATerminalEndsTheProcessAlone) {
  const test_support::RunResult result =
      test_support::runInChild([] { return endAsInterrupted(); }, {.inputFromDevNull = true});
  EXPECT_EQ(result.signal, SIGINT);
}

}  // namespace
}  // namespace platform
