#include "ems/ems_heap.h"

#include <cstring>

#include "dos/emm.h"
#include "dos/exit_chain.h"

namespace ems {
namespace {

constexpr int kFirstEntry = -1;
constexpr int kLastEntry = 8;
constexpr int kEntries = kLastEntry - kFirstEntry + 1;
// The page table: 16383 entries of 4 bytes in the four table pages.
constexpr int kTableEntries = 16383;
// Every page count of the handle table is 8 bits wide.
constexpr int kMaxHandlePages = 255;
constexpr int kMaxDataPages = 2048;
constexpr uint8_t kMinimumVersion = 0x32;

// One entry of the handle table. Entry -1 owns the first table page, entry
// 0 the other three, entries 1 to 8 the data pages.
struct HandleEntry {
  uint16_t handle = 0;
  uint8_t pages = 0;
  bool mapping_saved = false;
  bool allocated = false;  // holds a handle that has not been given back
};

HandleEntry handle_table[kEntries];
bool available = false;
uint16_t data_pages = 0;

dos::ExitProc saved_exit_procedure = nullptr;

HandleEntry& Entry(int entry) { return handle_table[entry - kFirstEntry]; }

// The store's exit procedure: gives everything back, then lets the chain go
// on with the procedure that was installed before it.
void EmsExitProcedure() {
  dos::SetExitProcedure(saved_exit_procedure);
  ReleaseEMSHeap(kLastEntry);
}

void PutEntry(uint8_t* table, int k, uint16_t position, uint8_t handle) {
  uint8_t* p = table + 4 * (k - 1);
  uint16_t word = static_cast<uint16_t>(position * 256);
  p[0] = static_cast<uint8_t>(word & 0xFF);
  p[1] = static_cast<uint8_t>(word >> 8);
  p[2] = 255;
  p[3] = handle;
}

// Writes the page table into the four table pages, which are mapped into
// physical pages 0 to 3 of `frame`.
void FillPageTable(uint8_t* frame) {
  std::memset(frame, 0, 4 * kTableEntries);
  int k = 1;
  for (int entry = 1; entry <= kLastEntry; ++entry) {
    for (int position = 0; position < Entry(entry).pages; ++position) {
      PutEntry(frame, k++, static_cast<uint16_t>(position),
               static_cast<uint8_t>(entry));
    }
  }
}

// The last steps of the start-up: the page table is written through the
// page frame, and the frame is given back as it was. False when a call failed.
bool BuildPageTable(dos::ExpandedMemoryManager* emm, uint8_t* frame) {
  if (emm->SavePageMap(Entry(-1).handle) != 0) return false;
  Entry(-1).mapping_saved = true;
  if (emm->MapPage(0, 0, Entry(-1).handle) != 0) return false;
  for (uint16_t page = 0; page < 3; ++page) {
    if (emm->MapPage(static_cast<uint8_t>(page + 1), page, Entry(0).handle) !=
        0) {
      return false;
    }
  }
  FillPageTable(frame);
  if (emm->SavePageMap(Entry(0).handle) != 0) return false;
  Entry(0).mapping_saved = true;
  if (emm->RestorePageMap(Entry(-1).handle) != 0) return false;
  Entry(-1).mapping_saved = false;
  return true;
}

}  // namespace

bool EmsAvailable() { return available; }

uint16_t EmsDataPages() { return available ? data_pages : 0; }

void StartEMSHeap(uint16_t reserved_pages) {
  available = false;
  dos::ExpandedMemoryManager* emm = dos::CurrentEmm();
  if (emm == nullptr) return;
  if (!emm->VectorShowsManager() && !emm->DeviceFilePresent()) return;

  uint8_t version = 0;
  if (emm->GetVersion(&version) != 0) version = 0;
  if (version < kMinimumVersion) return;

  // Without a page frame the page table cannot be written: stop before any
  // handle is allocated.
  uint16_t segment = 0;
  if (emm->GetPageFrame(&segment) != 0) return;
  uint8_t* frame = emm->PageFrame();
  if (frame == nullptr) return;

  int32_t free_pages = -1;
  uint16_t unallocated = 0;
  if (emm->GetUnallocatedPages(&unallocated) == 0) free_pages = unallocated;

  int32_t pages = free_pages - (int32_t{reserved_pages} + 4);
  if (pages < 8) return;
  if (pages > kMaxDataPages) pages = kMaxDataPages;
  const int32_t q = pages / 8;
  const int32_t e = pages % 8;
  // The largest data handle gets q + 1 pages when e > 0: its count must fit
  // in the 8-bit field (this refuses 2041 to 2048 data pages).
  if (q + (e > 0 ? 1 : 0) > kMaxHandlePages) return;

  for (HandleEntry& entry : handle_table) entry = HandleEntry{};
  for (int entry = kFirstEntry; entry <= kLastEntry; ++entry) {
    int32_t count;
    if (entry == -1) {
      count = 1;
    } else if (entry == 0) {
      count = 3;
    } else {
      count = entry <= 8 - e ? q : q + 1;
    }
    uint16_t handle = 0;
    if (emm->AllocatePages(static_cast<uint16_t>(count), &handle) != 0) {
      ReleaseEMSHeap(entry - 1);
      return;
    }
    HandleEntry& slot = Entry(entry);
    slot.handle = handle;
    slot.pages = static_cast<uint8_t>(count);
    slot.mapping_saved = false;
    slot.allocated = true;
  }
  data_pages = static_cast<uint16_t>(pages);

  if (!BuildPageTable(emm, frame)) {
    ReleaseEMSHeap(kLastEntry);
    return;
  }

  available = true;
  saved_exit_procedure = dos::ExitProcedure();
  dos::SetExitProcedure(EmsExitProcedure);
}

void ReleaseEMSHeap(int last_entry) {
  dos::ExpandedMemoryManager* emm = dos::CurrentEmm();
  if (last_entry > kLastEntry) last_entry = kLastEntry;
  for (int entry = last_entry; entry >= kFirstEntry; --entry) {
    HandleEntry& slot = Entry(entry);
    if (!slot.allocated) continue;
    if (slot.mapping_saved) {
      emm->RestorePageMap(slot.handle);
      slot.mapping_saved = false;
    }
    emm->DeallocatePages(slot.handle);
    slot.allocated = false;
  }
  available = false;
}

}  // namespace ems
