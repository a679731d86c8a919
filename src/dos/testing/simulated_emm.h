#ifndef KORLEX_DOS_TESTING_SIMULATED_EMM_H_
#define KORLEX_DOS_TESTING_SIMULATED_EMM_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dos/emm.h"

namespace dos::testing {

// An expanded-memory manager of our own for tests. It has a version, a pool
// of free 16 KiB pages, handles numbered from 1, a real 64 KiB page frame in
// which the mapped logical pages show (their bytes are swapped in and out of
// the frame on every change of the mapping), one saved mapping per handle,
// and can be told to fail any of its calls. Its own count of allocated pages
// lets a test check that everything was given back.
//
// Status codes follow LIM EMS: 0x80 internal error (the default injected
// failure), 0x83 unknown handle, 0x86 a handle with a saved mapping cannot
// be deallocated, 0x87/0x88 not enough pages, 0x89 zero pages asked for,
// 0x8A logical page out of range, 0x8B physical page out of range,
// 0x8D a mapping is already saved under the handle, 0x8E none is saved.
class SimulatedEmm : public ExpandedMemoryManager {
 public:
  static constexpr int kPageSize = 16384;
  static constexpr int kFrameSize = 4 * kPageSize;
  // The byte an unmapped physical page shows before anything wrote there.
  static constexpr uint8_t kConventionalFill = 0x5A;
  // The bytes of a newly allocated logical page.
  static constexpr uint8_t kNewPageFill = 0xCC;

  SimulatedEmm();

  // Presence: both tests answer yes unless told otherwise.
  void set_vector_present(bool present) { vector_present_ = present; }
  void set_device_present(bool present) { device_present_ = present; }
  void set_version(uint8_t version) { version_ = version; }
  void set_free_pages(uint16_t pages) { free_pages_ = pages; }
  void set_frame_segment(uint16_t segment) { frame_segment_ = segment; }
  // PageFrame() answers null, as with a manager that shows no frame.
  void set_no_frame(bool none) { no_frame_ = none; }

  // The `nth` manager call from now on (1 = the next one, presence tests
  // not counted) fails with `status` and changes nothing.
  void FailCall(int nth, uint8_t status = 0x80);
  // The `nth` call of function `function` (0x41 to 0x48) from now on fails.
  void FailFunction(uint8_t function, int nth, uint8_t status = 0x80);

  // Manager calls made so far (presence tests not counted) and presence
  // tests asked so far.
  int calls() const { return calls_; }
  int presence_tests() const { return presence_tests_; }
  // One line per manager call, e.g. "43h 12 -> 0 h3" or "44h 0 0 h1 -> 0".
  const std::vector<std::string>& log() const { return log_; }
  // The function numbers of the calls, in order.
  const std::vector<uint8_t>& functions() const { return functions_; }

  // Pages allocated and not given back; handles open; free pages now.
  int allocated_pages() const;
  int open_handles() const { return static_cast<int>(handles_.size()); }
  uint16_t free_pages() const { return free_pages_; }
  // Page counts of the open handles, by handle number.
  std::map<uint16_t, int> handle_pages() const;
  // Handles under which a mapping is saved.
  int saved_mappings() const;

  // The bytes of logical page `page` of `handle` (as the frame shows them
  // when it is mapped). Empty for an unknown handle or page.
  std::vector<uint8_t> PageBytes(uint16_t handle, uint16_t page) const;

  // ExpandedMemoryManager.
  bool VectorShowsManager() override;
  bool DeviceFilePresent() override;
  uint8_t GetPageFrame(uint16_t* segment) override;
  uint8_t GetUnallocatedPages(uint16_t* pages) override;
  uint8_t AllocatePages(uint16_t pages, uint16_t* handle) override;
  uint8_t MapPage(uint8_t physical_page, uint16_t logical_page,
                  uint16_t handle) override;
  uint8_t DeallocatePages(uint16_t handle) override;
  uint8_t GetVersion(uint8_t* version) override;
  uint8_t SavePageMap(uint16_t handle) override;
  uint8_t RestorePageMap(uint16_t handle) override;
  uint8_t* PageFrame() override;

 private:
  struct Mapping {
    uint16_t handle = 0;  // 0: nothing mapped (the conventional memory)
    uint16_t page = 0;
  };
  using Map = std::array<Mapping, 4>;

  // Counts the call and answers the injected failure, if any (0 otherwise).
  uint8_t Enter(uint8_t function);
  void Log(uint8_t function, const std::string& text);
  // Makes the frame show `map`: the bytes of the pages shown now go back to
  // their owners and those of `map` come in.
  void SwitchTo(const Map& map);
  std::vector<uint8_t>* Storage(const Mapping& m);

  bool vector_present_ = true;
  bool device_present_ = true;
  bool no_frame_ = false;
  uint8_t version_ = 0x40;
  uint16_t free_pages_ = 0;
  uint16_t frame_segment_ = 0xE000;
  uint16_t next_handle_ = 1;

  int calls_ = 0;
  int presence_tests_ = 0;
  int fail_call_at_ = 0;
  uint8_t fail_call_status_ = 0;
  std::map<uint8_t, int> function_calls_;
  std::map<uint8_t, std::pair<int, uint8_t>> fail_function_at_;
  std::vector<std::string> log_;
  std::vector<uint8_t> functions_;

  std::map<uint16_t, std::vector<std::vector<uint8_t>>> handles_;
  std::map<uint16_t, Map> saved_;
  Map current_{};
  // What the frame's physical pages hold while nothing is mapped there.
  std::array<std::vector<uint8_t>, 4> conventional_;
  std::vector<uint8_t> frame_;
};

}  // namespace dos::testing

#endif  // KORLEX_DOS_TESTING_SIMULATED_EMM_H_
