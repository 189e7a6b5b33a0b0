// console_probe: a small program of the test suite that drives the console
// layer the way quox does, set up as quox's main sets it up, so that the
// tests can watch it on a terminal of their own.
//
//   console_probe keys             "keys:", then the code of every key read,
//                                  each followed by a blank, until Ctrl-D (4)
//                                  or the end of input ("end")
//   console_probe new | old        enterNewPassword | enterPassword, then
//                                  "entry:" and the entry's bytes in hex
//   console_probe wait <end>       "ready", one key, then <end>
//   console_probe busy             the signal keys on, "busy", then ten
//                                  seconds of work that reads no key, then
//                                  the normal end
//   console_probe screen <end> N   the screen copy as a pipeline holds it:
//                                  "Bitte warten ...", N more lines, then <end>
//
// <end>: return (normal end, status 0), restore (screen copy restored, 0),
// key (one key, then restore), exit (exit(3) from inside), fatal (the fatal
// error report, status 101), message (one more line, then the end with
// status 0 as after a message), abort (a crash).
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/program.h"
#include "platform/dos_error.h"
#include "platform/process.h"
#include "quox/password.h"
#include "quox/run_state.h"
#include "quox/screen.h"

namespace {

std::string hexBytes(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    char buffer[4];
    std::snprintf(buffer, sizeof buffer, " %02x", static_cast<unsigned char>(c));
    out += buffer;
  }
  return out;
}

// Ends the run the way `how` names; returns the status for the ends that return.
int finish(const std::string& how, console::Console& console, quox::ScreenCopy* copy) {
  if (how == "key") {
    console.readKey();
    if (copy) copy->restore();
    return 0;
  }
  if (how == "restore") {
    if (copy) copy->restore();
    return 0;
  }
  if (how == "exit") std::exit(3);
  if (how == "fatal") throw platform::DosError(platform::dos::AccessDenied, platform::site::Write, "probe.out");
  if (how == "message") {
    console.writeLine("Meldung");
    throw platform::ProgramExit{0};
  }
  if (how == "abort") std::abort();
  return 0;  // "return"
}

int run(quox::RunState& state, console::Console& console, const std::vector<std::string>& args) {
  const std::string mode = args.empty() ? "" : args[0];
  if (mode == "keys") {
    console.writeLine("keys:");
    for (;;) {
      const int code = console.readKey();
      if (code == console::Console::EndOfInput) {
        console.writeLine("end");
        return 0;
      }
      console.write(std::to_string(code) + " ");
      if (code == 4) return 0;
    }
  }
  if (mode == "new" || mode == "old") {
    if (mode == "new") quox::enterNewPassword(state, console);
    else quox::enterPassword(state, console);
    console.writeLine("entry:" + hexBytes(state.firstEntry));
    return 0;
  }
  if (mode == "wait" && args.size() == 2) {
    console.write("ready");
    console.readKey();
    return finish(args[1], console, nullptr);
  }
  if (mode == "busy") {
    console.setSignalKeys(true);
    console.write("busy");
    ::sleep(10);
    return 0;
  }
  if (mode == "screen" && args.size() == 3) {
    quox::ScreenCopy copy(console);
    const int lines = std::atoi(args[2].c_str());
    for (int i = 1; i <= lines; ++i) console.writeLine("Zeile " + std::to_string(i));
    return finish(args[1], console, &copy);
  }
  console.writeLine("usage: console_probe keys | new | old | wait <end> | busy | screen <end> <lines>");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  static quox::RunState state;
  return console::runProgram(argc, argv, [](console::Console& console, const std::vector<std::string>& args) {
    return run(state, console, args);
  });
}
