#include "isam/engine_state.h"

#include "dos/critical_error.h"
#include "isam/database.h"
#include "isam/registry.h"

namespace isam {
namespace {
// The marker of engine-wide operations: a record that is never open.
IsamDatabase no_database_marker;
}  // namespace

IsamDatabase* const NoDatabase = &no_database_marker;

namespace detail {
EngineState engine_state;
// The marker never carries the open signature, so it never passes.
IsamDatabase* verified_database = &no_database_marker;
}  // namespace detail

bool Fail(int16_t code) {
  IsamOk = false;
  IsamError = code;
  return false;
}

namespace detail {

bool FullEntryCheck(IsamDatabase* database, uint16_t flags, KeyNumber key,
                    bool engine_wide) {
  ResetErrorState();
  if (!Engine().started) return Fail(kErrNotStarted);
  if (database == nullptr) return Fail(kErrBadHandle);
  if (database == NoDatabase) return engine_wide || Fail(kErrBadHandle);
  // Only a registered record is looked at, so a handle kept after its close
  // is refused without reading freed memory.
  if (!IsDatabaseRegistered(database) ||
      database->signature != kOpenSignature) {
    return Fail(kErrBadHandle);
  }
  verified_database = database;
  if ((flags & kCheckKey) != 0 && (key < 1 || key > database->index_count)) {
    return Fail(kErrKeyNumber);
  }
  return true;
}

}  // namespace detail

}  // namespace isam
