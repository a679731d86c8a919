#ifndef KORLEX_DOS_QUICK_READ_H_
#define KORLEX_DOS_QUICK_READ_H_

// The seek and read of a record, made without a call through the Env when
// the Linux Env would make it a copy from the handle's mapping anyway: a
// walk reads a record at every step, and the call through the Env and its
// checks cost as much as the copy. Any other Env (the fault-injecting one of
// the tests among them) gets every call.

#include <cstdint>

#include "dos/env.h"
#include "dos/interrupt.h"
#include "dos/mapped_file.h"
#include "dos/worker_thread.h"

namespace dos {

namespace detail {
// Whether the current Env is the Linux Env (SetEnv keeps it).
extern bool quick_reads_on;
}  // namespace detail

// CurrentEnv()->SeekAndRead(...), with its results. Made here when the
// current Env is the Linux Env, no signal is pending, the caller is the
// program's own thread and the n bytes lie in the handle's mapping before
// its last page: the copy the Linux Env would make, which moves the
// handle's position past them. A file cut shorter meanwhile gives its
// mapping up, and the read is then made through the Env.
[[gnu::always_inline]] inline uint16_t QuickSeekAndRead(
    Handle handle, int64_t position, void* buffer, uint32_t n, uint32_t* got,
    uint16_t* seek_rc) {
  if (detail::quick_reads_on && PendingInterrupt() == 0 &&
      static_cast<unsigned>(handle) <
          static_cast<unsigned>(detail::kPrefetchSlots) &&
      !OnWorkerThread()) {
    const detail::MappingSlot& slot = detail::mapping_slots[handle];
    if (slot.position != nullptr && slot.map->Holds(position, n) &&
        slot.map->Copy(position, buffer, n)) {
      *slot.position = position + n;
      *got = n;
      *seek_rc = kOk;
      return kOk;
    }
  }
  return CurrentEnv()->SeekAndRead(handle, position, buffer, n, got, seek_rc);
}

}  // namespace dos

#endif  // KORLEX_DOS_QUICK_READ_H_
