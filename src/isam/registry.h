#ifndef KORLEX_ISAM_REGISTRY_H_
#define KORLEX_ISAM_REGISTRY_H_

// The registry of open databases, in order of opening, its entries on the
// engine's heap. A handle is honoured only while its database is in it.

#include "isam/database.h"

namespace isam {

// Adds d at the end of the registry, clearing the result globals first;
// false with 10100 when the heap has no room for the entry.
bool RegisterDatabase(IsamDatabase* d);
// Takes d out of the registry (nothing when it is not in it), clearing the
// result globals first.
void UnregisterDatabase(IsamDatabase* d);
bool IsDatabaseRegistered(const IsamDatabase* d);
// The first registered database and the one after `d`, in order of opening;
// null when there is none.
IsamDatabase* FirstRegistered();
IsamDatabase* NextRegistered(const IsamDatabase* d);

}  // namespace isam

#endif  // KORLEX_ISAM_REGISTRY_H_
