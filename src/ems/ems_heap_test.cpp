#include "ems/ems_heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "dos/emm.h"
#include "dos/exit_chain.h"
#include "dos/testing/simulated_emm.h"

namespace ems {
namespace {

using dos::testing::SimulatedEmm;

void NoOpExit() {}

class EmsHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_exit_ = dos::ExitProcedure();
    dos::SetExitProcedure(NoOpExit);
    dos::SetEmm(&emm_);
    // Something the program had in the frame's memory before the start.
    uint8_t* frame = emm_.PageFrame();
    for (int i = 0; i < SimulatedEmm::kFrameSize; ++i) {
      frame[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    before_.assign(frame, frame + SimulatedEmm::kFrameSize);
  }
  void TearDown() override {
    ReleaseEMSHeap(8);
    dos::SetEmm(dos::NoExpandedMemory());
    dos::SetExitProcedure(saved_exit_);
  }

  // Runs the exit chain as Halt does, without ending the process.
  void RunExitChain() {
    while (dos::ExitProcedure() != NoOpExit &&
           dos::ExitProcedure() != nullptr) {
      dos::ExitProc proc = dos::ExitProcedure();
      dos::SetExitProcedure(nullptr);
      proc();
    }
  }

  bool FrameAsBefore() {
    uint8_t* frame = emm_.PageFrame();
    return std::memcmp(frame, before_.data(), before_.size()) == 0;
  }

  // Page counts asked for, in the order of the allocations.
  std::vector<int> Allocations() {
    std::vector<int> pages;
    for (const auto& [handle, count] : emm_.handle_pages()) {
      pages.push_back(count);
    }
    return pages;
  }

  SimulatedEmm emm_;
  std::vector<uint8_t> before_;
  dos::ExitProc saved_exit_ = nullptr;
};

TEST_F(EmsHeapTest, WithoutManagerNothingIsCalledAfterThePresenceTest) {
  emm_.set_vector_present(false);
  emm_.set_device_present(false);
  emm_.set_free_pages(100);
  StartEMSHeap(0);
  EXPECT_FALSE(EmsAvailable());
  EXPECT_EQ(emm_.presence_tests(), 2);
  EXPECT_EQ(emm_.calls(), 0);
  EXPECT_EQ(dos::ExitProcedure(), NoOpExit);
}

TEST_F(EmsHeapTest, LinuxHasNoManager) {
  dos::SetEmm(dos::NoExpandedMemory());
  StartEMSHeap(0);
  EXPECT_FALSE(EmsAvailable());
  EXPECT_EQ(EmsDataPages(), 0);
  EXPECT_EQ(dos::ExitProcedure(), NoOpExit);
}

TEST_F(EmsHeapTest, EitherPresenceTestFindsTheManager) {
  emm_.set_free_pages(12);
  emm_.set_device_present(false);
  StartEMSHeap(0);
  EXPECT_TRUE(EmsAvailable());
  EXPECT_EQ(emm_.presence_tests(), 1);
  ReleaseEMSHeap(8);

  SimulatedEmm other;
  other.set_free_pages(12);
  other.set_vector_present(false);
  dos::SetEmm(&other);
  StartEMSHeap(0);
  EXPECT_TRUE(EmsAvailable());
  EXPECT_EQ(other.presence_tests(), 2);
  ReleaseEMSHeap(8);
  EXPECT_EQ(other.allocated_pages(), 0);
}

TEST_F(EmsHeapTest, NeedsVersionThreePointTwo) {
  emm_.set_free_pages(100);
  emm_.set_version(0x31);
  StartEMSHeap(0);
  EXPECT_FALSE(EmsAvailable());
  EXPECT_EQ(emm_.functions(), std::vector<uint8_t>{0x46});

  SimulatedEmm other;
  other.set_free_pages(100);
  other.set_version(0x32);
  dos::SetEmm(&other);
  StartEMSHeap(0);
  EXPECT_TRUE(EmsAvailable());
  ReleaseEMSHeap(8);
}

TEST_F(EmsHeapTest, WithoutPageFrameNothingIsAllocated) {
  emm_.set_free_pages(100);
  emm_.set_no_frame(true);
  StartEMSHeap(0);
  EXPECT_FALSE(EmsAvailable());
  EXPECT_EQ(emm_.allocated_pages(), 0);
  for (uint8_t f : emm_.functions()) EXPECT_NE(f, 0x43);
}

struct SizeCase {
  uint16_t free_pages;
  uint16_t reserved;
  bool available;
  int data_pages;
  std::vector<int> allocations;  // -1, 0, then 1 to 8
};

// Shown in the test's name; without it googletest would print the object's
// bytes, padding included, which were never written.
void PrintTo(const SizeCase& c, std::ostream* out) {
  *out << c.free_pages << " free, " << c.reserved << " reserved";
}

class EmsSizeTest : public EmsHeapTest,
                    public ::testing::WithParamInterface<SizeCase> {};

TEST_P(EmsSizeTest, ReservesTheFreePages) {
  const SizeCase& c = GetParam();
  emm_.set_free_pages(c.free_pages);
  StartEMSHeap(c.reserved);
  EXPECT_EQ(EmsAvailable(), c.available);
  EXPECT_EQ(EmsDataPages(), c.data_pages);
  EXPECT_EQ(Allocations(), c.allocations);
  if (c.available) {
    EXPECT_EQ(emm_.allocated_pages(), c.data_pages + 4);
    EXPECT_NE(dos::ExitProcedure(), NoOpExit);
  } else {
    EXPECT_EQ(emm_.allocated_pages(), 0);
    EXPECT_EQ(dos::ExitProcedure(), NoOpExit);
  }
  EXPECT_TRUE(FrameAsBefore());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, EmsSizeTest,
    ::testing::Values(
        SizeCase{11, 0, false, 0, {}},
        SizeCase{12, 0, true, 8, {1, 3, 1, 1, 1, 1, 1, 1, 1, 1}},
        SizeCase{15, 0, true, 11, {1, 3, 1, 1, 1, 1, 1, 2, 2, 2}},
        SizeCase{100, 0, true, 96, {1, 3, 12, 12, 12, 12, 12, 12, 12, 12}},
        SizeCase{100, 10, true, 86, {1, 3, 10, 10, 11, 11, 11, 11, 11, 11}},
        SizeCase{21, 10, false, 0, {}},
        SizeCase{2044,
                 0,
                 true,
                 2040,
                 {1, 3, 255, 255, 255, 255, 255, 255, 255, 255}},
        // 2041 to 2047 data pages would give a handle 256 pages.
        SizeCase{2045, 0, false, 0, {}}, SizeCase{2048, 0, false, 0, {}},
        SizeCase{2051, 0, false, 0, {}},
        // More than 2048 data pages are cut to 2048, which is refused.
        SizeCase{2052, 0, false, 0, {}}, SizeCase{65535, 0, false, 0, {}}));

TEST_F(EmsHeapTest, FillsThePageTableThroughThePageFrame) {
  emm_.set_free_pages(15);  // P = 11: handles 6 to 8 hold two pages each
  StartEMSHeap(0);
  ASSERT_TRUE(EmsAvailable());
  // The manager numbers its handles from 1 in the order of allocation:
  // entry -1 is handle 1, entry 0 handle 2.
  std::vector<uint8_t> table = emm_.PageBytes(1, 0);
  for (uint16_t page = 0; page < 3; ++page) {
    std::vector<uint8_t> bytes = emm_.PageBytes(2, page);
    table.insert(table.end(), bytes.begin(), bytes.end());
  }
  ASSERT_EQ(table.size(), 65536u);
  std::vector<uint8_t> expected(4 * 16383, 0);
  const int entries[11][2] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0},
                              {6, 1}, {7, 0}, {7, 1}, {8, 0}, {8, 1}};
  for (int k = 0; k < 11; ++k) {
    expected[4 * k + 0] = 0;
    expected[4 * k + 1] = static_cast<uint8_t>(entries[k][1]);
    expected[4 * k + 2] = 255;
    expected[4 * k + 3] = static_cast<uint8_t>(entries[k][0]);
  }
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), table.begin()));
  // The last 4 bytes of the table pages carry no entry.
  for (int i = 65532; i < 65536; ++i) {
    EXPECT_EQ(table[i], SimulatedEmm::kNewPageFill);
  }
  // The frame shows what it showed before, and the table's mapping stays
  // saved under handle 0 for the block operations.
  EXPECT_TRUE(FrameAsBefore());
  EXPECT_EQ(emm_.saved_mappings(), 1);
}

TEST_F(EmsHeapTest, PageTablePositionsReachTheHighByte) {
  emm_.set_free_pages(2044);  // 255 pages a handle
  StartEMSHeap(0);
  ASSERT_TRUE(EmsAvailable());
  std::vector<uint8_t> table;
  table = emm_.PageBytes(1, 0);
  for (uint16_t page = 0; page < 3; ++page) {
    std::vector<uint8_t> bytes = emm_.PageBytes(2, page);
    table.insert(table.end(), bytes.begin(), bytes.end());
  }
  // Entry 2040 is page 254 of entry 8; entry 2041 is empty.
  const uint8_t* last = &table[4 * 2039];
  EXPECT_EQ(last[0], 0);
  EXPECT_EQ(last[1], 254);
  EXPECT_EQ(last[2], 255);
  EXPECT_EQ(last[3], 8);
  for (int i = 4 * 2040; i < 4 * 16383; ++i) ASSERT_EQ(table[i], 0) << i;
}

TEST_F(EmsHeapTest, EverythingIsGivenBackAtExit) {
  emm_.set_free_pages(100);
  StartEMSHeap(0);
  ASSERT_TRUE(EmsAvailable());
  EXPECT_EQ(emm_.free_pages(), 0);
  const size_t start_calls = emm_.log().size();
  RunExitChain();
  EXPECT_FALSE(EmsAvailable());
  EXPECT_EQ(dos::ExitProcedure(), NoOpExit);  // the chain goes on
  EXPECT_EQ(emm_.allocated_pages(), 0);
  EXPECT_EQ(emm_.open_handles(), 0);
  EXPECT_EQ(emm_.saved_mappings(), 0);
  EXPECT_EQ(emm_.free_pages(), 100);
  EXPECT_TRUE(FrameAsBefore());
  // Entries 8 down to -1; entry 0's saved mapping is restored before its
  // handle goes.
  std::vector<std::string> release(emm_.log().begin() + start_calls,
                                   emm_.log().end());
  EXPECT_EQ(release,
            (std::vector<std::string>{
                "45h h10 -> 0", "45h h9 -> 0", "45h h8 -> 0", "45h h7 -> 0",
                "45h h6 -> 0", "45h h5 -> 0", "45h h4 -> 0", "45h h3 -> 0",
                "48h h2 -> 0", "45h h2 -> 0", "45h h1 -> 0"}));
  // A second release finds nothing to give back.
  ReleaseEMSHeap(8);
  EXPECT_EQ(emm_.log().size(), start_calls + release.size());
}

TEST_F(EmsHeapTest, StartUpCallsInOrder) {
  emm_.set_free_pages(12);
  StartEMSHeap(0);
  ASSERT_TRUE(EmsAvailable());
  EXPECT_EQ(emm_.log(),
            (std::vector<std::string>{
                "46h -> 0",        "41h -> 0",        "42h -> 0",
                "43h 1 -> 0 h1",   "43h 3 -> 0 h2",   "43h 1 -> 0 h3",
                "43h 1 -> 0 h4",   "43h 1 -> 0 h5",   "43h 1 -> 0 h6",
                "43h 1 -> 0 h7",   "43h 1 -> 0 h8",   "43h 1 -> 0 h9",
                "43h 1 -> 0 h10",  "47h h1 -> 0",     "44h 0 0 h1 -> 0",
                "44h 1 0 h2 -> 0", "44h 2 1 h2 -> 0", "44h 3 2 h2 -> 0",
                "47h h2 -> 0",     "48h h1 -> 0"}));
}

// A failure of any manager call of the start-up leaves the store
// unavailable with every handle given back and the frame as it was.
TEST_F(EmsHeapTest, FailureAtEachCallGivesEverythingBack) {
  emm_.set_free_pages(100);
  StartEMSHeap(0);
  ASSERT_TRUE(EmsAvailable());
  const int start_calls = emm_.calls();
  RunExitChain();
  ASSERT_EQ(start_calls, 20);

  for (int n = 1; n <= start_calls; ++n) {
    SCOPED_TRACE(n);
    SimulatedEmm emm;
    emm.set_free_pages(100);
    uint8_t* frame = emm.PageFrame();
    std::memcpy(frame, before_.data(), before_.size());
    dos::SetEmm(&emm);
    emm.FailCall(n);
    StartEMSHeap(0);
    EXPECT_FALSE(EmsAvailable());
    EXPECT_EQ(emm.allocated_pages(), 0);
    EXPECT_EQ(emm.open_handles(), 0);
    EXPECT_EQ(emm.saved_mappings(), 0);
    EXPECT_EQ(emm.free_pages(), 100);
    EXPECT_EQ(std::memcmp(frame, before_.data(), before_.size()), 0);
    EXPECT_EQ(dos::ExitProcedure(), NoOpExit);
    // No call after the failure is a mapping or an allocation.
    const std::vector<uint8_t>& f = emm.functions();
    for (size_t i = static_cast<size_t>(n); i < f.size(); ++i) {
      EXPECT_TRUE(f[i] == 0x45 || f[i] == 0x48) << std::hex << int{f[i]};
    }
    dos::SetEmm(&emm_);
  }
}

// Halt runs the exit chain: the procedures chained after the store (the
// engine's exit step) run while the memory is held, those chained before it
// (the run time) after it is given back.
SimulatedEmm* exit_emm = nullptr;
void RunTimeExit() {
  std::fprintf(stderr, "run time: %d pages\n", exit_emm->allocated_pages());
}
dos::ExitProc engine_saved_exit = nullptr;
void EngineExit() {
  dos::SetExitProcedure(engine_saved_exit);
  std::fprintf(stderr, "engine: %d pages\n", exit_emm->allocated_pages());
}

TEST(EmsHeapExitTest, HaltReleasesInTheOrderOfTheChain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        static SimulatedEmm emm;
        emm.set_free_pages(100);
        exit_emm = &emm;
        dos::SetEmm(&emm);
        dos::SetExitProcedure(RunTimeExit);
        StartEMSHeap(0);
        engine_saved_exit = dos::ExitProcedure();
        dos::SetExitProcedure(EngineExit);
        dos::Halt(0);
      },
      ::testing::ExitedWithCode(0), "engine: 100 pages\nrun time: 0 pages\n");
}

}  // namespace
}  // namespace ems
