#ifndef KORLEX_EMS_EMS_HEAP_H_
#define KORLEX_EMS_EMS_HEAP_H_

#include <cstdint>

namespace ems {

// The expanded-memory page store, EMSHeap. At start it looks for an
// expanded-memory manager (dos::CurrentEmm()) and reserves the free expanded
// memory, which it gives back at exit; nothing is stored there in this system.

// True only between a successful StartEMSHeap and the release.
bool EmsAvailable();

// The number of 16 KiB data pages reserved (P); 0 while unavailable.
uint16_t EmsDataPages();

// Run once at program start, before the engine starts, with
// reserved_pages = 0. On success it chains the release into the exit chain.
// Never reports anything: on any failure the store is simply unavailable.
void StartEMSHeap(uint16_t reserved_pages);

// Gives back the handles of entries `last_entry` down to -1 (restoring a
// saved mapping first). Run at exit with last_entry = 8.
void ReleaseEMSHeap(int last_entry);

}  // namespace ems

#endif  // KORLEX_EMS_EMS_HEAP_H_
