/*
 * A singly linked list behind one file-level head pointer, searched from the front by address.
 * Registering appends and unregistering unlinks, and both reset the error state; the lookups leave
 * list and error state alone.
 */
#include "isam/registry.h"

#include "isam/engine_heap.h"
#include "isam/engine_state.h"

namespace isam {
namespace {

struct RegistryEntry {
  RegistryEntry* next;
  IsamDatabase* database;
};
// Entries are charged and released at this fixed size, so the struct must fit in it.
static_assert(sizeof(RegistryEntry) <= kRegistryEntryBytes);
RegistryEntry* registry = nullptr;

}  // namespace

bool RegisterDatabase(IsamDatabase* d) {
  ResetErrorState();
  if (!HeapAvailable(kRegistryEntryBytes)) return Fail(kErrNoDatabaseMemory);
  RegistryEntry* entry = HeapNew<RegistryEntry>(kRegistryEntryBytes);
  entry->next = nullptr;
  entry->database = d;
  // Following the links rather than the entries lets an empty list take the same path.
  RegistryEntry** tail = &registry;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = entry;
  return true;
}

void UnregisterDatabase(IsamDatabase* d) {
  ResetErrorState();
  // Done before the search, so a remembered handle is dropped even when d has no entry.
  if (detail::verified_database == d) detail::verified_database = NoDatabase;
  for (RegistryEntry** link = &registry; *link != nullptr;
       link = &(*link)->next) {
    if ((*link)->database == d) {
      RegistryEntry* gone = *link;
      *link = gone->next;
      HeapDelete(gone, kRegistryEntryBytes);
      return;
    }
  }
}

bool IsDatabaseRegistered(const IsamDatabase* d) {
  for (RegistryEntry* e = registry; e != nullptr; e = e->next) {
    if (e->database == d) return true;
  }
  return false;
}

IsamDatabase* FirstRegistered() {
  return registry == nullptr ? nullptr : registry->database;
}

// Once d is unregistered this returns null, so a loop that closes databases must fetch the
// successor first.
IsamDatabase* NextRegistered(const IsamDatabase* d) {
  for (RegistryEntry* e = registry; e != nullptr; e = e->next) {
    if (e->database == d) {
      return e->next == nullptr ? nullptr : e->next->database;
    }
  }
  return nullptr;
}

}  // namespace isam
