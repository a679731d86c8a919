/*
 * Allocates and frees a database's descriptor array, asking the heap before each block so that a
 * shortage becomes an error code.
 */
#include "isam/engine_heap.h"

#include "isam/engine_state.h"

namespace isam {

bool HeapAvailable(int64_t size) { return dos::CurrentHeap().Available(size); }

bool AllocateDescriptors(IsamDatabase* d, int n) {
  // Set first so that each early return reports it; cleared once all blocks exist.
  Fail(kErrNoDescriptorMemory);
  const int64_t array_bytes = (int64_t{n} + 1) * kDescriptorEntryBytes;
  if (!HeapAvailable(array_bytes)) return false;
  d->descriptors =
      static_cast<KeyDescriptor**>(dos::CurrentHeap().Allocate(array_bytes));
  for (int k = 0; k <= n; ++k) {
    if (!HeapAvailable(kKeyDescriptorBytes)) {
      FreeDescriptors(d, k - 1);
      return false;
    }
    d->descriptors[k] = HeapNew<KeyDescriptor>(kKeyDescriptorBytes);
  }
  ResetErrorState();
  return true;
}

void FreeDescriptors(IsamDatabase* d, int last) {
  if (d->descriptors == nullptr) return;
  for (int k = last; k >= 0; --k) {
    HeapDelete(d->descriptors[k], kKeyDescriptorBytes);
    d->descriptors[k] = nullptr;
  }
  // The size freed must equal the size allocated: with six indexes, 7 * 8 = 56 bytes.
  dos::CurrentHeap().Free(
      d->descriptors, (int64_t{d->index_count} + 1) * kDescriptorEntryBytes);
  d->descriptors = nullptr;
}

}  // namespace isam
