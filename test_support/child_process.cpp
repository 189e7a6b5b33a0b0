/*
 * Runs programs or functions in forked child processes and gives their exit status back, for
 * tests. The blocking calls pass through three steps: pipes are made, a child is forked with its
 * standard streams on them, and a poll loop feeds input and gathers output until the child can be
 * reaped. RunningProgram returns while its child still runs, sends its output to /dev/null, and
 * leaves signalling and reaping to later calls. Both ways share the child's setup and the mapping
 * of wait statuses, and both leave SIGPIPE ignored in the calling process.
 */
#include "test_support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test_support {

namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The pipes of a child whose standard streams the parent holds.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  Pipes() {
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  }
};

// In the child: a session of its own, the standard streams (-1: /dev/null),
// then the working directory, the environment and the limits of `options`.
void setUpChild(int input, int output, int errors, const RunOptions& options) {
  ::setsid();
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(options.inputFromDevNull || input < 0 ? null : input, 0);
  ::dup2(output < 0 ? null : output, 1);
  ::dup2(errors < 0 ? null : errors, 2);
  // If the caller had a standard stream closed, open() may return 0, 1 or 2; that descriptor is
  // now one of the child's own streams and must stay open.
  if (null > 2) ::close(null);
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  // putenv() keeps the pointer instead of copying, so the strings must live on in `options` until
  // the exec or exit.
  for (const auto& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
  // Zero is a real limit; only a negative value means none. With SIGXFSZ ignored, which execv
  // preserves, a write past the limit fails with EFBIG instead of killing the child.
  if (options.fileSizeLimit >= 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // A pending alarm survives execv, so a program that leaves SIGALRM at its default is ended by
  // it.
  if (options.secondsAllowed > 0) ::alarm(options.secondsAllowed);
}

[[noreturn]] void execute(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

// Shell convention: exit code 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137. The result is
// never negative.
int statusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Starts a child that runs `body` with its standard streams on `pipes`.
pid_t startChild(Pipes& pipes, const RunOptions& options, const std::function<void()>& body) {
  std::fflush(nullptr);  // nothing buffered before the fork is written twice
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setUpChild(pipes.in[0], pipes.out[1], pipes.err[1], options);
    // A child still holding the write end of its own input would never read end of file.
    for (int fd : {pipes.in[0], pipes.in[1], pipes.out[0], pipes.out[1], pipes.err[0], pipes.err[1]}) ::close(fd);
    body();
    ::_exit(127);
  }
  return pid;
}

// In the parent: feeds options.input to the child of `pipes`, collects what
// it writes until it closes both streams, and reaps it.
RunResult finish(pid_t pid, Pipes& pipes, const std::string& input) {
  ::close(pipes.in[0]);
  ::close(pipes.out[1]);
  ::close(pipes.err[1]);
  ::signal(SIGPIPE, SIG_IGN);
  int in = pipes.in[1], out = pipes.out[0], err = pipes.err[0];
  // A blocking write could deadlock: the child stuck on a full output pipe, the parent on a full
  // input pipe.
  setNonBlocking(in);
  std::size_t written = 0;
  if (input.empty()) {
    ::close(in);
    in = -1;
  }
  RunResult result;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3] = {
        {out, short(outOpen ? POLLIN : 0), 0}, {err, short(errOpen ? POLLIN : 0), 0}, {in, POLLOUT, 0}};
    ::poll(fds, in >= 0 ? 3 : 2, 30000);
    char buffer[65536];
    if (fds[0].revents) {
      // A hangup sets revents too, so the remaining data is read first and a read of 0 then marks
      // the end.
      const ssize_t n = ::read(out, buffer, sizeof buffer);
      if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) outOpen = false;
    }
    if (fds[1].revents) {
      const ssize_t n = ::read(err, buffer, sizeof buffer);
      if (n > 0) result.errors.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) errOpen = false;
    }
    if (in >= 0 && fds[2].revents) {
      const ssize_t n = ::write(in, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (n < 0 || written == input.size()) {
        ::close(in);
        in = -1;
      }
    }
  }
  // The child may close its outputs with input left unread; closing here lets it see end of file
  // before the wait below.
  if (in >= 0) ::close(in);
  ::close(out);
  ::close(err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = statusOf(status);
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  Pipes pipes;
  const pid_t pid = startChild(pipes, options, [&] { execute(program, args); });
  return finish(pid, pipes, options.input);
}

// Only the low 8 bits of the value from `work` reach the parent: 256 arrives as 0.
RunResult runInChild(const std::function<int()>& work, const RunOptions& options) {
  Pipes pipes;
  const pid_t pid = startChild(pipes, options, [&] {
    const int status = work();
    std::fflush(nullptr);
    ::_exit(status);
  });
  return finish(pid, pipes, options.input);
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
  // The input goes out in one blocking write before the constructor returns, so it has to fit
  // without a reader.
  if (options.input.size() > 65536) throw std::runtime_error("input larger than a pipe holds");
  int in[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setUpChild(in[0], -1, -1, options);
    ::close(in[0]);
    ::close(in[1]);
    execute(program, args);
  }
  pid_ = pid;
  ::close(in[0]);
  ::signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty() && ::write(in[1], options.input.data(), options.input.size()) < 0) {
    // The program ended before reading; its status tells.
  }
  ::close(in[1]);
}

RunningProgram::~RunningProgram() {
  if (status_ < 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

// Once reaped, the pid may belong to another process, so nothing is sent.
void RunningProgram::sendSignal(int signal) {
  if (status_ < 0) ::kill(pid_, signal);
}

// The first call reaps the child and stores its status; later calls return that, as a second
// waitpid() would find no child.
int RunningProgram::wait() {
  if (status_ >= 0) return status_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = statusOf(status);
  return status_;
}

}  // namespace test_support
