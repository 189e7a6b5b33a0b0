#include "platform/exit_hooks.h"
#include "platform/assert.h"

#include <pthread.h>
#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

// The signals whose default action ends the process. SIGINT among them: the
// interrupt key (the terminal sends it while no key is read) and `kill -INT`
// end a run as they end any program.
constexpr int DeadlySignals[] = {SIGINT,    SIGTERM, SIGHUP,  SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                                 SIGVTALRM, SIGPROF, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGTRAP, SIGSYS};
constexpr int SignalCount = sizeof DeadlySignals / sizeof DeadlySignals[0];

// Globals, because neither a signal handler nor an atexit handler can be
// given anything else. Changed only while the signals are blocked.
struct Hook {
  ExitHook::Action action = nullptr;
  void* context = nullptr;
  unsigned long order = 0;  // registration order: the newest runs first
};
Hook hooks[ExitHook::MaxHooks];
int hookCount = 0;
unsigned long nextOrder = 1;
struct sigaction previousActions[SignalCount];
bool handled[SignalCount];

// Runs every registered hook, newest first.
void runHooks() {
  bool ran[ExitHook::MaxHooks] = {};
  for (;;) {
    int newest = -1;
    for (int i = 0; i < ExitHook::MaxHooks; ++i) {
      if (hooks[i].action != nullptr && !ran[i] && (newest < 0 || hooks[i].order > hooks[newest].order))
        newest = i;
    }
    if (newest < 0) return;
    ran[newest] = true;
    hooks[newest].action(hooks[newest].context);
  }
}

extern "C" void onDeadlySignal(int sig) {
  const int savedErrno = errno;
  runHooks();
  errno = savedErrno;
  // SA_RESETHAND has put the default action back; the signal, blocked while
  // this handler runs, ends the process as soon as the handler returns.
  ::raise(sig);
}

extern "C" void onExit() {
  SignalBlock block;
  runHooks();
}

void installHandlers() {
  static bool atexitRegistered = false;
  if (!atexitRegistered) atexitRegistered = std::atexit(onExit) == 0;
  struct sigaction action {};
  action.sa_handler = onDeadlySignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is sa_flags' sign bit
  sigemptyset(&action.sa_mask);
  ExitHook::addBlockedSignals(action.sa_mask);
  for (int i = 0; i < SignalCount; ++i) {
    handled[i] = false;
    if (::sigaction(DeadlySignals[i], nullptr, &previousActions[i]) != 0) continue;
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (previousActions[i].sa_handler == SIG_IGN) continue;
    handled[i] = ::sigaction(DeadlySignals[i], &action, nullptr) == 0;
  }
}

void removeHandlers() {
  for (int i = 0; i < SignalCount; ++i)
    if (handled[i]) ::sigaction(DeadlySignals[i], &previousActions[i], nullptr);
}

}  // namespace

ExitHook::ExitHook(Action action, void* context) : slot_(-1) {
  SignalBlock block;
  for (int i = 0; i < MaxHooks; ++i) {
    if (hooks[i].action == nullptr) {
      slot_ = i;
      break;
    }
  }
  QUOX_ASSERT(slot_ >= 0);  // no more than MaxHooks hooks at a time
  if (hookCount++ == 0) installHandlers();
  hooks[slot_] = {action, context, nextOrder++};
}

ExitHook::~ExitHook() {
  SignalBlock block;
  hooks[slot_] = {};
  if (--hookCount == 0) removeHandlers();
}

void ExitHook::addBlockedSignals(sigset_t& set) {
  for (const int sig : DeadlySignals) sigaddset(&set, sig);
  sigaddset(&set, SIGTSTP);
}

SignalBlock::SignalBlock() {
  sigset_t set;
  sigemptyset(&set);
  ExitHook::addBlockedSignals(set);
  ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

SignalBlock::~SignalBlock() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

EverySignalBlocked::EverySignalBlocked() {
  sigset_t every;
  sigfillset(&every);
  ::pthread_sigmask(SIG_BLOCK, &every, &previous_);
}

EverySignalBlocked::~EverySignalBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace platform
