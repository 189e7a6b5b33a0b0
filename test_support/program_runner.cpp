/*
 * Starts programs by fork and execv and reports how they end. runProgram feeds input and collects
 * both outputs in one poll loop, then reaps the child; RunningProgram hands over its input at once
 * and leaves the reaping to wait() or the destructor. Both set up the standard streams in the
 * child and then call execute, which does not return. Both also leave SIGPIPE ignored in the test
 * process, so writing to a program that is gone fails instead of ending the test. Scratch
 * directories and whole-file helpers complete the set.
 */
#include "test_support/program_runner.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

namespace {

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// In the child, once its standard streams are in place: the working
// directory, the environment and the limits of `options`, then the program.
[[noreturn]] void execute(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
  // Status 126 tells that the directory could not be entered, 127 that execv failed. _exit skips
  // the exit handlers and stdio buffers copied from the test process. As the directory changes
  // first, a relative `program` is looked up from options.directory.
  if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
  // putenv keeps the pointer, not a copy; the strings last because this function does not return
  // to their owner.
  for (const auto& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
  if (options.fileSizeLimit >= 0) {
    // Read first so that the hard limit is kept and only the soft one changes.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(options.fileSizeLimit);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();  // no controlling terminal: the console is standard error
    if (options.inputFromDevNull) {
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    } else {
      ::dup2(in[0], 0);
    }
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // If the child kept in[1], it would hold its own input open and wait forever for the end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    execute(program, args, options);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ::signal(SIGPIPE, SIG_IGN);
  // A blocking write of a long input could deadlock: the program stuck on a full output pipe, the
  // test stuck on a full input pipe.
  setNonBlocking(in[1]);
  std::size_t written = 0;
  // With nothing to send, closing now gives the program end of input right away.
  if (options.input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  }
  RunResult result;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // When poll times out, revents stay 0 and the loop polls again, so a silent program is not cut
    // off.
    pollfd fds[3] = {{out[0], short(outOpen ? POLLIN : 0), 0},
                     {err[0], short(errOpen ? POLLIN : 0), 0},
                     {in[1], POLLOUT, 0}};
    ::poll(fds, in[1] >= 0 ? 3 : 2, 30000);
    char buffer[65536];
    // Tests for any event, not just POLLIN: a hangup without data must reach read, whose 0 marks
    // the stream as ended.
    if (fds[0].revents) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) outOpen = false;
    }
    if (fds[1].revents) {
      const ssize_t n = ::read(err[0], buffer, sizeof buffer);
      if (n > 0) result.errors.append(buffer, static_cast<std::size_t>(n));
      else if (n == 0 || errno != EAGAIN) errOpen = false;
    }
    if (in[1] >= 0 && fds[2].revents) {
      const ssize_t n = ::write(in[1], options.input.data() + written, options.input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Of 100000 bytes, a first write may take 65536 and leave 34464 for later rounds. A failed
      // write, as when the program has closed its input, ends the feeding without an error.
      if (n < 0 || written == options.input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::close(err[0]);
  // Reaping comes after both streams have ended; waiting earlier could hang on a program blocked
  // by a full pipe. A descendant that keeps the streams open delays this point too.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Exit 3 gives 3; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

RunningProgram::RunningProgram(const std::string& program, const std::vector<std::string>& args,
                               const RunOptions& options) {
  int in[2];
  if (::pipe(in) != 0) throw std::runtime_error("pipe");
  // Checked before the fork, so no child is left behind. The single write below then fits the pipe
  // and returns even if the program does not read.
  if (options.input.size() > 65536) throw std::runtime_error("input larger than a pipe holds");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(options.inputFromDevNull ? null : in[0], 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    for (int fd : {in[0], in[1], null}) ::close(fd);
    execute(program, args, options);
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
  // A negative status_ means not yet reaped. Only then is pid_ surely still this child, as the
  // system may reuse the number of a reaped one.
  if (status_ < 0) {
    ::kill(pid_, SIGKILL);
    wait();
  }
}

void RunningProgram::sendSignal(int signal) {
  // Does nothing once wait() has reaped the program.
  if (status_ < 0) ::kill(pid_, signal);
}

int RunningProgram::wait() {
  // The child can be reaped only once, so later calls answer from the stored status. Real results
  // are 0 or more, which leaves -1 free as the mark.
  if (status_ >= 0) return status_;
  int status = 0;
  // A signal handler that runs in the test process may interrupt the wait; it is simply taken up
  // again.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quox-test-XXXXXX").string();
  // Creates the directory with mode 0700 and writes its final name into `pattern`.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // Give everything write permission back so that removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing permissions through a link would touch whatever it points to, perhaps outside the
    // directory.
    if (!it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  // An empty file makes this insertion set failbit on `all`, which does no harm: str() still gives
  // an empty string.
  all << in.rdbuf();
  return all.str();
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // A dangling link counts as existing, since lstat does not follow it.
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace test_support
