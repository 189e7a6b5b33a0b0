// What must be undone on every way out of the process, also on those that
// run no destructor: exit() called from deep inside (an atexit handler), and
// the signals whose default action ends the process (a handler that runs the
// hooks and then raises the signal again, so that the process ends as it
// would have). The terminal's settings and the working files of a run are
// put back and removed this way.
#pragma once

#include <csignal>

namespace platform {

// A hook registered for as long as the object lives. Hooks run newest
// first. An action must be async-signal-safe (no allocation, no stdio, no
// locks) and must tolerate running more than once: a signal may arrive
// while exit() runs it, or after the owner has done the same work itself.
class ExitHook {
 public:
  using Action = void (*)(void* context);

  // Registers `action` with `context`. The handlers of the signals are
  // installed while at least one hook is registered; a signal that whoever
  // started the process ignores (nohup) stays ignored.
  // REQUIRES: fewer than MaxHooks hooks are registered.
  ExitHook(Action action, void* context);
  ~ExitHook();
  ExitHook(const ExitHook&) = delete;
  ExitHook& operator=(const ExitHook&) = delete;

  static constexpr int MaxHooks = 8;

  // Adds the signals that SignalBlock blocks to `set` (for the mask of a
  // handler that must not run at the same time as a hook).
  static void addBlockedSignals(sigset_t& set);

 private:
  int slot_;
};

// Blocks the signals that run the hooks, and SIGTSTP, whose handler reads
// the same records, in the calling thread for the life of the object, so
// that a handler never finds a record half changed. Nests. Only the thread
// that changes the records blocks them: every other thread of the process
// blocks every signal from its start (EverySignalBlocked), so a signal that
// comes meanwhile waits for this thread instead of running elsewhere.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

  // The mask before the block: for a wait that lets the signals in while it
  // waits (ppoll), and holds them back again after.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// Blocks every signal that can be blocked in the calling thread for the
// life of the object. A thread started meanwhile inherits the mask and keeps
// it: it never runs a handler, and the signals of the process are taken by
// the thread that runs the program (the one that writes to the terminal and
// may block them while it does). Helper threads are started under it.
class EverySignalBlocked {
 public:
  EverySignalBlocked();
  ~EverySignalBlocked();
  EverySignalBlocked(const EverySignalBlocked&) = delete;
  EverySignalBlocked& operator=(const EverySignalBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace platform
