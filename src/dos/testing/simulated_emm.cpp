/*
 * Simulates an expanded-memory manager in ordinary memory. Each of the numbered functions 0x41 to
 * 0x48 first passes through Enter, which counts it and may answer an injected status; on 0 the
 * function does its work, and either way it logs the outcome. Every change of mapping goes through
 * SwitchTo, which copies bytes between the frame and the stores behind it. While a page is mapped
 * its current bytes are therefore in the frame, and its store catches up at the next switch.
 */
#include "dos/testing/simulated_emm.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace dos::testing {
namespace {

std::string Hex(uint8_t function) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", function);
  return text;
}

}  // namespace

// The frame and the four conventional stores start with the same bytes, as nothing is mapped. Each
// store must be a full page long, because SwitchTo copies whole pages.
SimulatedEmm::SimulatedEmm() : frame_(kFrameSize, kConventionalFill) {
  for (auto& page : conventional_) page.assign(kPageSize, kConventionalFill);
}

// Turns the relative count into an absolute one: after 5 calls, nth = 2 gives 7. Zero or less
// disarms, and a new failure replaces the pending one.
void SimulatedEmm::FailCall(int nth, uint8_t status) {
  fail_call_at_ = nth > 0 ? calls_ + nth : 0;
  fail_call_status_ = status;
}

// Keeps one pending failure per function, counted against that function's own calls and
// independent of FailCall.
void SimulatedEmm::FailFunction(uint8_t function, int nth, uint8_t status) {
  fail_function_at_[function] = {function_calls_[function] + nth, status};
}

// Summed from the handles' own pages, not worked out from the free count, so it stays right when a
// test sets the free count.
int SimulatedEmm::allocated_pages() const {
  int pages = 0;
  for (const auto& [handle, list] : handles_) {
    pages += static_cast<int>(list.size());
  }
  return pages;
}

std::map<uint16_t, int> SimulatedEmm::handle_pages() const {
  std::map<uint16_t, int> result;
  for (const auto& [handle, list] : handles_) {
    result[handle] = static_cast<int>(list.size());
  }
  return result;
}

int SimulatedEmm::saved_mappings() const {
  return static_cast<int>(saved_.size());
}

std::vector<uint8_t> SimulatedEmm::PageBytes(uint16_t handle,
                                             uint16_t page) const {
  // A mapped page may have been written through the frame since the last switch, so the frame is
  // looked at before the store. Handle 0 is excluded because it marks an unmapped slot.
  for (int i = 0; i < 4; ++i) {
    if (current_[i].handle == handle && current_[i].page == page &&
        handle != 0) {
      return std::vector<uint8_t>(frame_.begin() + i * kPageSize,
                                  frame_.begin() + (i + 1) * kPageSize);
    }
  }
  auto it = handles_.find(handle);
  if (it == handles_.end() || page >= it->second.size()) return {};
  return it->second[page];
}

uint8_t SimulatedEmm::Enter(uint8_t function) {
  // The counters go up before the comparison, so nth = 1 means the very next call. A call that is
  // made to fail is still counted and recorded.
  ++calls_;
  functions_.push_back(function);
  int nth = ++function_calls_[function];
  if (fail_call_at_ != 0 && calls_ == fail_call_at_) {
    fail_call_at_ = 0;
    return fail_call_status_;
  }
  auto it = fail_function_at_.find(function);
  if (it != fail_function_at_.end() && it->second.first == nth) {
    // Copied out first, because erasing the entry invalidates the iterator.
    uint8_t status = it->second.second;
    fail_function_at_.erase(it);
    return status;
  }
  return 0;
}

void SimulatedEmm::Log(uint8_t function, const std::string& text) {
  log_.push_back(Hex(function) + " " + text);
}

// Null stands for conventional memory: either nothing is mapped, or the handle or page no longer
// exists.
std::vector<uint8_t>* SimulatedEmm::Storage(const Mapping& m) {
  if (m.handle == 0) return nullptr;
  auto it = handles_.find(m.handle);
  if (it == handles_.end() || m.page >= it->second.size()) return nullptr;
  return &it->second[m.page];
}

void SimulatedEmm::SwitchTo(const Map& map) {
  // All four pages are stored before any is loaded. If a page moves from physical page 1 to 0,
  // loading slot 0 first would bring in old bytes, since the newest ones are still in slot 1 of
  // the frame.
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t>* out = Storage(current_[i]);
    if (out == nullptr) out = &conventional_[i];
    std::memcpy(out->data(), frame_.data() + i * kPageSize, kPageSize);
  }
  current_ = map;
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t>* in = Storage(current_[i]);
    if (in == nullptr) {
      // A restored map can name a handle deallocated after the save. Such a slot becomes unmapped,
      // so current_ does not refer to pages that are gone.
      current_[i] = Mapping{};
      in = &conventional_[i];
    }
    std::memcpy(frame_.data() + i * kPageSize, in->data(), kPageSize);
  }
}

bool SimulatedEmm::VectorShowsManager() {
  ++presence_tests_;
  return vector_present_;
}

bool SimulatedEmm::DeviceFilePresent() {
  ++presence_tests_;
  return device_present_;
}

uint8_t SimulatedEmm::GetPageFrame(uint16_t* segment) {
  uint8_t status = Enter(0x41);
  // The output is written on success alone; after a failure the caller's variable keeps its value.
  if (status == 0) *segment = frame_segment_;
  Log(0x41, "-> " + std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::GetUnallocatedPages(uint16_t* pages) {
  uint8_t status = Enter(0x42);
  if (status == 0) *pages = free_pages_;
  Log(0x42, "-> " + std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::AllocatePages(uint16_t pages, uint16_t* handle) {
  uint8_t status = Enter(0x43);
  if (status == 0) {
    if (pages == 0) {
      status = 0x89;
    } else if (pages > free_pages_) {
      // A request is met in full or refused: 12 pages with 10 free allocates none.
      status = 0x88;
    } else {
      // Numbers just count up and are not given back at deallocation, so a stale handle is not
      // handed to the next owner.
      uint16_t h = next_handle_++;
      handles_[h].assign(pages, std::vector<uint8_t>(kPageSize, kNewPageFill));
      free_pages_ = static_cast<uint16_t>(free_pages_ - pages);
      *handle = h;
    }
  }
  // The handle is read for the log on success alone, as nothing was stored in it otherwise.
  Log(0x43, std::to_string(pages) + " -> " + std::to_string(status) +
                (status == 0 ? " h" + std::to_string(*handle) : ""));
  return status;
}

uint8_t SimulatedEmm::MapPage(uint8_t physical_page, uint16_t logical_page,
                              uint16_t handle) {
  uint8_t status = Enter(0x44);
  if (status == 0) {
    auto it = handles_.find(handle);
    // The order of the tests decides the code when several arguments are wrong: physical page 4
    // with an unknown handle gives 0x8B, not 0x83.
    if (physical_page > 3) {
      status = 0x8B;
    } else if (it == handles_.end()) {
      status = 0x83;
    } else if (logical_page >= it->second.size()) {
      status = 0x8A;
    } else {
      // Works on a copy, because SwitchTo still needs the old current_ to know where the frame's
      // bytes belong.
      Map map = current_;
      map[physical_page] = Mapping{handle, logical_page};
      SwitchTo(map);
    }
  }
  Log(0x44, std::to_string(physical_page) + " " + std::to_string(logical_page) +
                " h" + std::to_string(handle) + " -> " +
                std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::DeallocatePages(uint16_t handle) {
  uint8_t status = Enter(0x45);
  if (status == 0) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
      status = 0x83;
    } else if (saved_.count(handle) != 0) {
      // The mapping saved under the handle has to be restored first, which also removes it.
      status = 0x86;
    } else {
      // Pages of the handle still in the frame leave it; the frame shows
      // conventional memory there again.
      Map map = current_;
      for (auto& m : map) {
        if (m.handle == handle) m = Mapping{};
      }
      // Must come before the erase. With the handle already gone, SwitchTo would find no store for
      // its pages and would copy their bytes over the conventional memory.
      SwitchTo(map);
      free_pages_ = static_cast<uint16_t>(free_pages_ + it->second.size());
      handles_.erase(it);
    }
  }
  Log(0x45, "h" + std::to_string(handle) + " -> " + std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::GetVersion(uint8_t* version) {
  uint8_t status = Enter(0x46);
  if (status == 0) *version = version_;
  Log(0x46, "-> " + std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::SavePageMap(uint16_t handle) {
  uint8_t status = Enter(0x47);
  if (status == 0) {
    if (handles_.count(handle) == 0) {
      status = 0x83;
    } else if (saved_.count(handle) != 0) {
      status = 0x8D;
    } else {
      // Saves which pages are mapped in all four slots, whichever handles own them, but not their
      // bytes.
      saved_[handle] = current_;
    }
  }
  Log(0x47, "h" + std::to_string(handle) + " -> " + std::to_string(status));
  return status;
}

uint8_t SimulatedEmm::RestorePageMap(uint16_t handle) {
  uint8_t status = Enter(0x48);
  if (status == 0) {
    auto it = saved_.find(handle);
    if (handles_.count(handle) == 0) {
      status = 0x83;
    } else if (it == saved_.end()) {
      status = 0x8E;
    } else {
      // Copied before the erase destroys it. Once erased, the handle can take a new save or be
      // deallocated.
      Map map = it->second;
      saved_.erase(it);
      SwitchTo(map);
    }
  }
  Log(0x48, "h" + std::to_string(handle) + " -> " + std::to_string(status));
  return status;
}

// The frame is never resized, so the pointer stays valid across mapping changes and the bytes
// behind it change instead.
uint8_t* SimulatedEmm::PageFrame() {
  return no_frame_ ? nullptr : frame_.data();
}

}  // namespace dos::testing
