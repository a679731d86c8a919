#ifndef KORLEX_DOS_EXIT_CHAIN_H_
#define KORLEX_DOS_EXIT_CHAIN_H_

namespace dos {

// The chain of exit procedures. A module installs its procedure by saving
// ExitProcedure() and calling SetExitProcedure(its own); when its procedure
// runs it puts the saved one back, so that the chain continues after it.
using ExitProc = void (*)();
ExitProc ExitProcedure();
void SetExitProcedure(ExitProc proc);

// Ends the program with `code`: runs the chain, newest first (each procedure
// is taken out of the variable before it runs, so none is entered twice),
// flushes the console streams and ends the process with std::exit (so
// atexit handlers run). Halt from inside an exit procedure goes on with the
// rest of the chain and keeps the first code. When a terminating signal was
// noted (interrupt.h) the process ends by that signal instead. A worker
// thread that runs is stopped before the chain (worker_thread.h). Called
// on the main thread only.
[[noreturn]] void Halt(int code);

// The exit code that Halt was first called with (0 before).
int ExitCode();
// True once Halt has begun (the exit chain is running or has run).
bool HaltInProgress();

}  // namespace dos

#endif  // KORLEX_DOS_EXIT_CHAIN_H_
