// Runs a program as a job-control shell runs a foreground job: in a process
// group of its own that holds the terminal, with its parent in the same
// session, so that a stop signal stops it (in an orphaned process group the
// kernel would throw the signal away). Ends with the program's status.
//
//   job_launcher PROGRAM ARG...
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ::signal(SIGTTOU, SIG_IGN);  // giving the terminal away is allowed then
  const pid_t child = ::fork();
  if (child < 0) return 2;
  if (child == 0) {
    ::setpgid(0, 0);
    ::tcsetpgrp(STDIN_FILENO, ::getpid());
    ::signal(SIGTTOU, SIG_DFL);
    ::execv(argv[1], argv + 1);
    ::_exit(127);
  }
  ::setpgid(child, child);
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED | WCONTINUED) < 0) {
      if (errno == EINTR) continue;
      return 2;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  }
}
