#include "dos/emm.h"

namespace dos {
namespace {

// The status every call answers: 80h, the manager's "internal error".
constexpr uint8_t kNoManager = 0x80;

class NoManager : public ExpandedMemoryManager {
 public:
  bool VectorShowsManager() override { return false; }
  // No file named EMMXXXX0 is ever opened: a file of that name in the
  // current directory must not pass for a manager.
  bool DeviceFilePresent() override { return false; }

  uint8_t GetPageFrame(uint16_t* segment) override {
    *segment = 0;
    return kNoManager;
  }
  uint8_t GetUnallocatedPages(uint16_t* pages) override {
    *pages = 0;
    return kNoManager;
  }
  uint8_t AllocatePages(uint16_t, uint16_t* handle) override {
    *handle = 0;
    return kNoManager;
  }
  uint8_t MapPage(uint8_t, uint16_t, uint16_t) override { return kNoManager; }
  uint8_t DeallocatePages(uint16_t) override { return kNoManager; }
  uint8_t GetVersion(uint8_t* version) override {
    *version = 0;
    return kNoManager;
  }
  uint8_t SavePageMap(uint16_t) override { return kNoManager; }
  uint8_t RestorePageMap(uint16_t) override { return kNoManager; }
  uint8_t* PageFrame() override { return nullptr; }
};

ExpandedMemoryManager* current_emm = nullptr;

}  // namespace

ExpandedMemoryManager* NoExpandedMemory() {
  static ExpandedMemoryManager* none = new NoManager;
  return none;
}

ExpandedMemoryManager* CurrentEmm() {
  return current_emm != nullptr ? current_emm : NoExpandedMemory();
}

void SetEmm(ExpandedMemoryManager* emm) { current_emm = emm; }

}  // namespace dos
