// Starting and stopping the engine and its engine-wide operations.

#include "dos/critical_error.h"
#include "dos/env.h"
#include "dos/exit_chain.h"
#include "isam/close.h"
#include "isam/engine_state.h"
#include "isam/isam.h"
#include "isam/page_cache.h"
#include "isam/registry.h"

namespace isam {
namespace {

dos::ExitProc previous_exit_procedure = nullptr;

// Closes every registered database, in order of opening; keeps the first
// error. Leaves IsamError as that error.
void CloseEveryDatabase() {
  int16_t first_error = 0;
  IsamDatabase* d = FirstRegistered();
  while (d != nullptr) {
    IsamDatabase* next = NextRegistered(d);
    IsamDatabase* handle = d;
    CloseDatabaseBody(handle);
    if (first_error == 0) first_error = IsamError;
    ResetErrorState();
    d = next;
  }
  IsamError = first_error;
  IsamOk = first_error == 0;
}

// The engine's exit step: closes what is still open, gives the pool back,
// restores the critical-error handler and lets the chain go on.
void EngineExitStep() {
  dos::SetExitProcedure(previous_exit_procedure);
  if (Engine().started) {
    CloseEveryDatabase();
    ResetErrorState();
    Engine().started = false;
    ReleasePool();
  }
  dos::RestoreCriticalErrorHandler();
}

}  // namespace

void IsamStartUp() {
  dos::InstallCriticalErrorHandler();
  Engine().station_number = 0;
  Engine().started = false;
  // Chained once: a second start-up must not make the step its own
  // successor.
  if (dos::ExitProcedure() != &EngineExitStep) {
    previous_exit_procedure = dos::ExitProcedure();
    dos::SetExitProcedure(&EngineExitStep);
  }
}

int32_t IsamInit(uint8_t network_type, int32_t memory_reserve,
                 uint16_t expanded_buffers) {
  EngineState& engine = Engine();
  if (engine.started) {
    Fail(kErrStarted);
    return 0;
  }
  ResetErrorState();
  const uint16_t version = dos::CurrentEnv()->Version();
  const int major = version >> 8;
  const int minor = version & 0xFF;
  engine.commit_allowed = major * 100 + minor >= 330;
  if (network_type != 0) {
    // The multi-user variants (2, 3, 8) are not part of this engine.
    Fail(kErrNetworkType);
    return 0;
  }
  if (expanded_buffers != 0) {
    Fail(kErrNotSupported);
    return 0;
  }
  engine.station_number = 0;
  engine.highest_station_number = 0;
  engine.network_type = network_type;
  engine.single_user = true;
  const int32_t made = BuildPool(memory_reserve);
  if (!IsamOk) return 0;
  engine.started = true;
  return made;
}

void IsamExit() {
  ResetErrorState();
  if (!Engine().started) {
    Fail(kErrNotStarted);
    return;
  }
  CloseEveryDatabase();
  if (!IsamOk) return;
  Engine().started = false;
  ReleasePool();
}

uint8_t IsamNetworkType() {
  uint8_t type = 0;
  if (EngineEntryCheck()) type = Engine().network_type;
  ExitStep(NoDatabase);
  return type;
}

void IsamUnlockAll() {
  // A single-user station holds no locks.
  EngineEntryCheck();
  ExitStep(NoDatabase);
}

void IsamCloseAll() {
  if (EngineEntryCheck()) CloseEveryDatabase();
  ExitStep(NoDatabase);
}

void IsamSetKeyResume(IsamDatabase* database, KeyNumber key, bool on) {
  if (EntryCheck(database, kCheckKey, key)) {
    database->Key(key).resume = on;
  }
  ExitStep(database);
}

}  // namespace isam
