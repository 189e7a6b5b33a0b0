/*
 * Runs a program on a pseudo-terminal and keeps what it writes twice: raw in output_, and as a
 * screen held by a libvterm emulator. The constructor sets up the emulator and the terminal, then
 * forks. After that nothing moves by itself: pump does the reading, the feeding of piped input and
 * the reaping, and waitFor, waitForExit, pause and a blocked type call it. screen() copies the
 * emulator's state into a plain Screen, which the helpers here turn into text or compare cell by
 * cell.
 */
#include "tests/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tests {

namespace {

// What the emulator reports only through its property callback.
struct Modes {
  bool cursorVisible = true;
  bool alternate = false;
};

// libvterm passes back the pointer registered with the callbacks, here the session's Modes.
// Returning 1 tells it that the property was handled.
int settermprop(VTermProp prop, VTermValue* value, void* user) {
  auto* modes = static_cast<Modes*>(user);
  if (prop == VTERM_PROP_CURSORVISIBLE) modes->cursorVisible = value->boolean;
  if (prop == VTERM_PROP_ALTSCREEN) modes->alternate = value->boolean;
  return 1;
}

}  // namespace

// The callbacks hold the address of modes, so this object must stay where it was allocated until
// the VTerm is freed.
struct TerminalSession::Emulator {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  int rows = 0;
  int columns = 0;
  Modes modes;
};

namespace {

using Clock = std::chrono::steady_clock;

// The emulator's answers to queries are dropped: a bare pseudo-terminal
// answers nothing, and the programs must not rely on an answer.
void dropAnswer(const char*, size_t, void*) {}

// The top bits of the first byte give the length, and each further byte carries six bits. U+00FC
// takes the second branch: 0xC0 | 3 and 0x80 | 0x3C give C3 BC.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The default test comes first because libvterm marks a default colour with a flag on top of its
// indexed or RGB kind. RGB values are packed above RgbColour: red 1, green 2, blue 3 gives
// RgbColour + 66051.
int colourValue(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return DefaultColour;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return RgbColour + (colour.rgb.red << 16) + (colour.rgb.green << 8) + colour.rgb.blue;
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Never negative, because poll takes a negative timeout as "wait for ever". The cast cuts
// fractions, so less than a millisecond left counts as 0.
std::chrono::milliseconds remaining(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

}  // namespace

// Cells without text at the end of the row are cut off, those further left become blanks so that
// columns keep their place. A blank that the cell really holds is kept, also at the end.
std::string Screen::rowText(int row) const {
  int end = columns;
  while (end > 0 && at(row, end - 1).text.empty()) --end;
  std::string text;
  for (int column = 0; column < end; ++column) {
    const std::string& c = at(row, column).text;
    text += c.empty() ? std::string(" ") : c;
  }
  return text;
}

std::string Screen::text() const {
  std::string all;
  for (int row = 0; row < rows; ++row) {
    if (row > 0) all += '\n';
    all += rowText(row);
  }
  return all;
}

// An empty result means that the screens are equal. With different sizes the same index would mean
// different places, so nothing else is compared then.
std::string describeDifferences(const Screen& expected, const Screen& actual, std::size_t maxCells) {
  std::string report;
  auto cellText = [](const Cell& c) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "'%s' fg %d bg %d%s%s", c.text.c_str(), c.foreground, c.background,
                  c.bold ? " bold" : "", c.reverse ? " reverse" : "");
    return std::string(buffer);
  };
  if (expected.rows != actual.rows || expected.columns != actual.columns) return "screen sizes differ\n";
  std::size_t reported = 0, differing = 0;
  for (std::size_t i = 0; i < expected.cells.size(); ++i) {
    if (expected.cells[i] == actual.cells[i]) continue;
    ++differing;
    // Counts on past the limit while differing counts them all: five differences with maxCells 3
    // give three lines and then "5 cells differ".
    if (reported++ < maxCells) {
      char where[64];
      const auto columns = static_cast<std::size_t>(expected.columns);
      std::snprintf(where, sizeof where, "row %zu column %zu: ", i / columns, i % columns);
      report += where + cellText(expected.cells[i]) + " expected, " + cellText(actual.cells[i]) + " shown\n";
    }
  }
  if (differing > 0) report += std::to_string(differing) + " cells differ\n";
  const Cursor& e = expected.cursor;
  const Cursor& a = actual.cursor;
  if (!(e == a)) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "cursor at row %d column %d%s expected, at row %d column %d%s\n", e.row,
                  e.column, e.visible ? "" : " hidden", a.row, a.column, a.visible ? "" : " hidden");
    report += buffer;
  }
  if (expected.alternate != actual.alternate)
    report += actual.alternate ? "the alternate screen is shown\n" : "the normal screen is shown\n";
  return report;
}

// Fills every cell with a visible character and changing colours, so that a lost or shifted cell
// shows. With 80 columns, row 1, column 2 is n = 82: foreground 32, background 40 + (10 + 1) % 8 =
// 43, character 's'.
std::string colourfulScreen(int rows, int columns, int cursorRow, int cursorColumn) {
  std::string bytes = "\x1b[H";
  for (int row = 0; row < rows; ++row) {
    // Each row is addressed by itself, so the result does not hang on how the terminal wraps after
    // the last column. Rows and columns count from 1 in the sequence, from 0 here.
    bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
    for (int column = 0; column < columns; ++column) {
      const int n = row * columns + column;
      const int fg = 30 + n % 8;
      const int bg = 40 + (n / 8 + row) % 8;
      bytes += "\x1b[" + std::to_string(fg) + ";" + std::to_string(bg) + "m";
      bytes += static_cast<char>('!' + n % 94);
    }
  }
  bytes += "\x1b[0m\x1b[" + std::to_string(cursorRow + 1) + ";" + std::to_string(cursorColumn + 1) + "H";
  return bytes;
}

// Compares field by field, since a memcmp of the whole struct would also look at padding. The line
// speeds are not compared.
bool sameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TerminalSession::TerminalSession(const std::string& program, const std::vector<std::string>& args,
                                 const TerminalOptions& options)
    : emulator_(new Emulator) {
  emulator_->rows = options.rows;
  emulator_->columns = options.columns;
  emulator_->vt = vterm_new(options.rows, options.columns);
  vterm_set_utf8(emulator_->vt, 1);
  vterm_output_set_callback(emulator_->vt, dropAnswer, nullptr);
  emulator_->screen = vterm_obtain_screen(emulator_->vt);
  // Static because libvterm keeps the pointer to this table and does not copy it.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = settermprop;
    return c;
  }();
  vterm_screen_set_callbacks(emulator_->screen, &callbacks, &emulator_->modes);
  vterm_screen_enable_altscreen(emulator_->screen, options.alternateScreen ? 1 : 0);
  vterm_screen_reset(emulator_->screen, 1);
  // These bytes go to the emulator alone: the screen starts out with them, but output_ and the
  // program never see them.
  if (!options.screen.empty()) vterm_input_write(emulator_->vt, options.screen.data(), options.screen.size());

  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  // The parent keeps its slave end open too. Reads from the master then find no end of file when
  // the program exits, so the exit is learnt from waitpid.
  if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
  ::tcgetattr(slave_, &initialSettings_);

  int pipeFds[2] = {-1, -1};
  if (options.pipeInput && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // login_tty: a new session (setsid) with the slave as controlling
    // terminal and as standard input, output and error. This is forkpty.
    ::close(master_);
    if (::login_tty(slave_) != 0) ::_exit(125);
    // The copy made by dup2 lacks the close-on-exec flag, so it survives execv while both original
    // pipe ends close.
    if (pipeFds[0] >= 0) ::dup2(pipeFds[0], STDIN_FILENO);
    // Blocked and ignored signals are inherited through execv. Without this the program would, for
    // instance, ignore SIGPIPE as the parent does once it has started a session.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
    // Comes before execv, so a relative program path is looked up from the new directory.
    if (!options.directory.empty() && ::chdir(options.directory.c_str()) != 0) ::_exit(126);
    for (const auto& entry : options.environment) ::putenv(const_cast<char*>(entry.c_str()));
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::signal(SIGPIPE, SIG_IGN);
  // pump reads until nothing is left, which on a blocking descriptor would hang.
  setNonBlocking(master_);
  if (pipeFds[0] >= 0) {
    ::close(pipeFds[0]);
    inputPipe_ = pipeFds[1];
    setNonBlocking(inputPipe_);
    pendingInput_ = *options.pipeInput;
    // Empty piped input is not the same as none: the program gets a pipe that ends at once, where
    // without pipeInput it reads the terminal.
    if (pendingInput_.empty()) {
      ::close(inputPipe_);
      inputPipe_ = -1;
    }
  }
}

TerminalSession::~TerminalSession() {
  if (running()) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  if (inputPipe_ >= 0) ::close(inputPipe_);
  if (master_ >= 0) ::close(master_);
  if (slave_ >= 0) ::close(slave_);
  vterm_free(emulator_->vt);
  delete emulator_;
}

// A normal exit gives its own code, a death by signal 128 plus the number, as in a shell: SIGKILL
// (9) gives 137. Without block, waitpid returns 0 for a live program and status_ stays as it was.
void TerminalSession::reap(bool block) {
  if (!running()) return;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// One round of work, waiting at most 20 ms even if more is asked for; callers loop until their own
// deadline.
void TerminalSession::pump(std::chrono::milliseconds wait) {
  // A closed descriptor (-1) is skipped by poll.
  pollfd fds[2] = {{master_, POLLIN, 0}, {inputPipe_, POLLOUT, 0}};
  // Short slices, so that the end of the program is noticed soon.
  const int slice = static_cast<int>(std::min<std::chrono::milliseconds>(wait, 20ms).count());
  ::poll(fds, 2, slice);
  char buffer[65536];
  for (;;) {  // drain what is there: after the end it is all there is
    if (master_ < 0) break;
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    output_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(emulator_->vt, buffer, static_cast<std::size_t>(n));
  }
  // An error or hang-up also leads to the write, whose failure then closes the pipe below.
  if (inputPipe_ >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
    const ssize_t n = ::write(inputPipe_, pendingInput_.data(), pendingInput_.size());
    if (n > 0) pendingInput_.erase(0, static_cast<std::size_t>(n));
    // A full pipe (EAGAIN) is tried again in a later round. Once all is written, closing gives the
    // program its end of input.
    if ((n < 0 && errno != EAGAIN) || pendingInput_.empty()) {
      ::close(inputPipe_);
      inputPipe_ = -1;
    }
  }
  // The program may write between the drain above and its exit, so the change from running to
  // ended calls for a second drain.
  const bool wasRunning = running();
  reap(false);
  if (wasRunning && !running()) {
    // The program is gone; whatever it wrote is in the master's buffer now.
    while (master_ >= 0) {
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(n));
      vterm_input_write(emulator_->vt, buffer, static_cast<std::size_t>(n));
    }
  }
}

// The bytes pass through the terminal's line settings as real keys do: "\x03" raises SIGINT or
// arrives as a plain byte, depending on what the program has set.
void TerminalSession::type(std::string_view keys) {
  if (master_ < 0) throw std::runtime_error("the terminal is closed");
  while (!keys.empty()) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    if (n > 0) {
      keys.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pump(5ms);  // the program reads slowly; keep its output flowing
    } else {
      throw std::runtime_error("cannot type on the terminal");
    }
  }
}

bool TerminalSession::waitFor(const std::function<bool(const Screen&)>& done, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    pump(0ms);
    // Tested before the exit check, so a condition met by the program's last output still counts,
    // and it is tested once even with a timeout of zero.
    if (done(screen())) return true;
    if (!running() || Clock::now() >= deadline) return false;
    pump(remaining(deadline));
  }
}

// Looks at the present screen only. Text that has scrolled away, or that runs over the end of a
// row, is not found.
bool TerminalSession::waitForText(std::string_view text, std::chrono::milliseconds timeout) {
  return waitFor([text](const Screen& s) { return s.text().find(text) != std::string::npos; }, timeout);
}

// Pumps instead of sleeping, so the program cannot get stuck on a full terminal buffer meanwhile.
void TerminalSession::pause(std::chrono::milliseconds duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) pump(remaining(deadline));
}

bool TerminalSession::waitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (running() && Clock::now() < deadline) pump(remaining(deadline));
  pump(0ms);
  return !running();
}

void TerminalSession::sendSignal(int signal) {
  if (running()) ::kill(pid_, signal);
}

// Closing the master hangs up the terminal, and the kernel sends SIGHUP to the program as session
// leader. The -1 makes pump skip the descriptor and type throw.
void TerminalSession::hangUp() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

Screen TerminalSession::screen() const {
  Screen s;
  s.rows = emulator_->rows;
  s.columns = emulator_->columns;
  s.cells.resize(static_cast<std::size_t>(s.rows * s.columns));
  for (int row = 0; row < s.rows; ++row) {
    for (int column = 0; column < s.columns; ++column) {
      VTermScreenCell vc{};
      vterm_screen_get_cell(emulator_->screen, VTermPos{row, column}, &vc);
      Cell& cell = s.cells[static_cast<std::size_t>(row * s.columns + column)];
      // A cell can hold a base character and combining marks; the list ends at a 0 or when the
      // array is full.
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i) appendUtf8(cell.text, vc.chars[i]);
      cell.foreground = colourValue(vc.fg, true);
      cell.background = colourValue(vc.bg, false);
      cell.bold = vc.attrs.bold;
      cell.reverse = vc.attrs.reverse;
    }
  }
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &position);
  s.cursor = Cursor{position.row, position.col, emulator_->modes.cursorVisible};
  s.alternate = emulator_->modes.alternate;
  return s;
}

// Asked through the parent's own slave end, so it also works after the program has ended and shows
// what it left behind.
termios TerminalSession::settings() const {
  termios now{};
  ::tcgetattr(slave_, &now);
  return now;
}

}  // namespace tests
