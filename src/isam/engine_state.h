#ifndef KORLEX_ISAM_ENGINE_STATE_H_
#define KORLEX_ISAM_ENGINE_STATE_H_

// The engine-wide state and the frame around every public operation.

#include <cstdint>

#include "dos/critical_error.h"
#include "isam/database.h"
#include "isam/isam.h"

namespace isam {

// Flags of EntryCheck.
inline constexpr uint16_t kCheckKey = 0x400;
inline constexpr uint16_t kDeclareRead = 0x200;
inline constexpr uint16_t kDeclareWrite = 0x100;

// The signature an open database carries in its first field.
inline constexpr uint32_t kOpenSignature = 0x584C524B;  // "KRLX"

struct EngineState {
  bool started = false;
  uint8_t network_type = 0;
  bool single_user = true;
  uint16_t station_number = 0;
  uint16_t highest_station_number = 0;
  bool commit_allowed = true;
};
namespace detail {
extern EngineState engine_state;
// The database the last full entry check found open and registered, or
// NoDatabase. Forgotten when a database leaves the registry, so a handle
// kept after its close is checked in full again.
extern IsamDatabase* verified_database;
bool FullEntryCheck(IsamDatabase* database, uint16_t flags, KeyNumber key,
                    bool engine_wide);
}  // namespace detail

inline EngineState& Engine() { return detail::engine_state; }

// IsamOk := true, IsamError := 0, and the drive-not-ready flag cleared.
inline void ResetErrorState() {
  IsamOk = true;
  IsamError = 0;
  dos::ClearDriveNotReady();
}
// IsamOk := false, IsamError := code. Returns false, for `return Fail(...)`.
bool Fail(int16_t code);

// Whether EntryCheck passes on its quick look alone (see there); changes
// nothing.
inline bool PassesQuickEntryCheck(const IsamDatabase* database, uint16_t flags,
                                  KeyNumber key) {
  return database == detail::verified_database &&
         database->signature == kOpenSignature &&
         detail::engine_state.started &&
         ((flags & kCheckKey) == 0 ||
          (key >= 1 && key <= database->index_count));
}
// The check before a public operation's body: engine started, handle not
// null, and unless it is NoDatabase an open, registered database carrying
// the signature; with kCheckKey, `key` lies in 1..number of indexes.
// Returns IsamOk. Operations on a database refuse the NoDatabase marker
// (10445): it has no files or keys to work on; engine-wide operations pass
// it with `engine_wide`.
// Every call of a walk names the same open database, so the one found sound
// last passes on a look at its signature and key number alone.
inline bool EntryCheck(IsamDatabase* database, uint16_t flags,
                       KeyNumber key = 0, bool engine_wide = false) {
  if (PassesQuickEntryCheck(database, flags, key)) {
    ResetErrorState();
    return true;
  }
  return detail::FullEntryCheck(database, flags, key, engine_wide);
}
// EntryCheck(NoDatabase, 0) for the operations on the engine as a whole.
inline bool EngineEntryCheck() {
  return EntryCheck(NoDatabase, 0, 0, /*engine_wide=*/true);
}
// The step after a public operation's body; single-user operation leaves
// the result as it is.
inline void ExitStep(IsamDatabase*) {}

}  // namespace isam

#endif  // KORLEX_ISAM_ENGINE_STATE_H_
