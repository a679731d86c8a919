#ifndef KORLEX_ISAM_ENGINE_HEAP_H_
#define KORLEX_ISAM_ENGINE_HEAP_H_

// The engine's records on the program's heap: the availability test asked
// before every allocation, records placed in blocks of their fixed charge,
// and the descriptor arrays of a database.

#include <cstdint>
#include <new>

#include "dos/heap.h"
#include "isam/database.h"

namespace isam {

// The heap's availability test for a block of `size` bytes.
bool HeapAvailable(int64_t size);

// A record of type T in a heap block charged `charge` bytes; only after
// HeapAvailable(charge) said yes.
template <typename T>
T* HeapNew(int64_t charge) {
  static_assert(alignof(T) <= 8);
  void* block = dos::CurrentHeap().Allocate(charge);
  return new (block) T();
}
template <typename T>
void HeapDelete(T* object, int64_t charge) {
  object->~T();
  dos::CurrentHeap().Free(object, charge);
}

// Needs d->index_count = n. Fails with 10030, leaving nothing allocated.
bool AllocateDescriptors(IsamDatabase* d, int n);
// Frees descriptors last..0 (none when last < 0) and the array.
void FreeDescriptors(IsamDatabase* d, int last);

}  // namespace isam

#endif  // KORLEX_ISAM_ENGINE_HEAP_H_
