#ifndef KORLEX_DOS_EMM_H_
#define KORLEX_DOS_EMM_H_

#include <cstdint>

namespace dos {

// The expanded-memory manager (LIM EMS, interrupt 67h) as a typed interface.
// Every function returns the manager's status byte: 0 is success.
class ExpandedMemoryManager {
 public:
  virtual ~ExpandedMemoryManager() = default;

  // The presence test: the interrupt 67h vector is not null and its segment
  // holds "EMMXXXX0" at offset 10.
  virtual bool VectorShowsManager() = 0;
  // The second presence test: a file named EMMXXXX0 can be opened.
  virtual bool DeviceFilePresent() = 0;

  virtual uint8_t GetPageFrame(uint16_t* segment) = 0;                  // 41h
  virtual uint8_t GetUnallocatedPages(uint16_t* pages) = 0;             // 42h
  virtual uint8_t AllocatePages(uint16_t pages, uint16_t* handle) = 0;  // 43h
  virtual uint8_t MapPage(uint8_t physical_page, uint16_t logical_page,
                          uint16_t handle) = 0;          // 44h
  virtual uint8_t DeallocatePages(uint16_t handle) = 0;  // 45h
  virtual uint8_t GetVersion(uint8_t* version) = 0;      // 46h
  virtual uint8_t SavePageMap(uint16_t handle) = 0;      // 47h
  virtual uint8_t RestorePageMap(uint16_t handle) = 0;   // 48h
  // The 64 KiB page frame as the program sees it: physical page i at
  // offset i * 16384. Null when there is none.
  virtual uint8_t* PageFrame() = 0;
};

// Linux has none: the vector is null and no EMMXXXX0 device exists (no file
// of that name is ever opened). Every other call fails.
ExpandedMemoryManager* NoExpandedMemory();
// The manager the program talks to: NoExpandedMemory() unless a test set one.
ExpandedMemoryManager* CurrentEmm();
void SetEmm(ExpandedMemoryManager* emm);

}  // namespace dos

#endif  // KORLEX_DOS_EMM_H_
