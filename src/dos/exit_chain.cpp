#include "dos/exit_chain.h"

#include <cstdlib>

#include "dos/console.h"
#include "dos/interrupt.h"
#include "dos/worker_thread.h"

namespace dos {
namespace {

ExitProc exit_proc = nullptr;
bool halting = false;
int exit_code = 0;

}  // namespace

ExitProc ExitProcedure() { return exit_proc; }
void SetExitProcedure(ExitProc proc) { exit_proc = proc; }
int ExitCode() { return exit_code; }

namespace {

// Newest first. Each procedure is taken out before it runs, so a Halt from
// inside one (which lands here again) goes on with the rest of the chain and
// never enters a procedure twice.
void RunChain() {
  StopWorker();
  while (ExitProc proc = exit_proc) {
    exit_proc = nullptr;
    proc();
  }
  MessageFlush();
  ScreenFlush();
}

}  // namespace

void Halt(int code) {
  if (!halting) {
    halting = true;
    exit_code = code;
  }
  RunChain();
  if (const int signal_number = PendingInterrupt()) DieBySignal(signal_number);
  std::exit(exit_code);
}

void EndBySignal(int signal_number) {
  if (!halting) {
    halting = true;
    exit_code = 128 + signal_number;
  }
  RunChain();
  DieBySignal(signal_number);
}

bool HaltInProgress() { return halting; }

}  // namespace dos
