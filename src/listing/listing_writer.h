#ifndef KORLEX_LISTING_LISTING_WRITER_H_
#define KORLEX_LISTING_LISTING_WRITER_H_

// The writing half of the listing pass. The walk hands over, in listing
// order, the entries to show and the area headers and summaries around
// them; the writer makes their lines and writes them to the listing file
// and, with /V, the screen, on a thread of its own, while the walk reads
// on. Until Finish, only the writer touches the listing file and the
// screen, and only the walk calls the engine.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "dos/worker_thread.h"
#include "listing/file_entry.h"
#include "listing/listing_pass.h"

namespace korlex::listing {

// The writer's thread reads the object at every line while the walk writes
// its own variables beside it (see dos::kCacheLineBytes).
class alignas(dos::kCacheLineBytes) ListingWriter {
 public:
  // Starts the writer's thread; when no thread can be started (or its
  // batches allocated), every line is written at once on the calling
  // thread instead.
  explicit ListingWriter(ListingContext& context);
  // Stops the writer without writing what is still queued.
  ~ListingWriter();

  ListingWriter(const ListingWriter&) = delete;
  ListingWriter& operator=(const ListingWriter&) = delete;

  // Hand over one piece of the listing.
  // `record`: the entry's record, at least kFileEntryBytes bytes; copied,
  // unless it lies in the room RecordRoom gave for this very entry.
  inline void Entry(const uint8_t* record);
  void AreaHeader(uint16_t area);
  void Summary(uint16_t area, int64_t files, int64_t bytes);

  // Room for the record of the entry the walk reads next, as long as the
  // context's record buffer: an Entry() of it right after the read hands it
  // over where it lies, without a copy. Valid until the next call that hands
  // something over. Null when every line is written at once or the records
  // are longer than a slot's room; the walk then reads into its buffer.
  inline uint8_t* RecordRoom();

  // True once a write has failed on the writer's thread; what is handed
  // over from then on is dropped. The walk then calls Finish.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }

  // Waits until everything handed over is written and ends the thread.
  // When a write failed, the run ends here, through IoErrorAbort with that
  // write's code, with the listing and the screen as far as they got
  // before it, as if the write had failed on this thread.
  void Finish();

  // Stops the writer that runs, if any, without writing what is queued;
  // for the exit chain (a signal ends the run while the walk reads).
  static void StopRunning();

  // For tests: with false, writers made from now on write every line at
  // once on the walk's thread, as when no thread can be started.
  static void UseThread(bool on);

 private:
  enum class Kind : uint8_t { kEntry, kAreaHeader, kSummary };
  // A slot's room for a record: the common record lengths are read into it
  // whole.
  static constexpr size_t kRecordRoom = 256;
  static_assert(kRecordRoom >= kFileEntryBytes);
  struct Command {
    Kind kind = Kind::kEntry;
    uint16_t area = 0;
    int64_t files = 0;
    int64_t bytes = 0;
    std::array<uint8_t, kRecordRoom> record;
  };
  static constexpr int kBatchCommands = 256;
  static constexpr int kBatches = 16;
  struct Batch {
    int count = 0;
    std::array<Command, kBatchCommands> commands;
  };

  inline Command& NextSlot();
  void Publish();
  // Entry when every line is written at once.
  void EntryAtOnce(const uint8_t* record);
  void Run();
  void WriteBatches();
  void Write(const Command& command);
  void WriteArea(uint16_t area);
  void WriteEntry(const FileEntry& entry);
  void Stop();

  // Waits until `ready()` holds: spins a little first (the other thread is
  // usually about to deliver), then sleeps on changed_ with `sleeps` raised,
  // so that the other thread knows to wake it.
  template <class Ready>
  void WaitFor(std::atomic<bool>& sleeps, Ready ready);
  // Wakes the other thread if it sleeps.
  void Wake(const std::atomic<bool>& sleeps);
  void EndThread();

  ListingContext& context_;
  // Written by the walk only.
  Batch* filling_ = nullptr;
  bool threaded_ = false;
  bool records_in_slots_ = false;  // threaded_, and the records fit a slot
  bool finished_ = false;

  // Batches handed over (written by the walk) and batches written or
  // dropped (by the writer); the batches between them belong to the writer.
  std::atomic<int64_t> published_{0};
  std::atomic<int64_t> written_{0};
  std::atomic<bool> closing_{false};   // nothing more comes; write the rest
  std::atomic<bool> stopping_{false};  // end before the next command
  std::atomic<bool> failed_{false};    // a write failed; the writer ends
  std::atomic<bool> ended_{false};     // the writer's thread is done
  uint16_t failure_code_ = 0;          // set before failed_
  std::atomic<bool> writer_sleeps_{false};
  std::atomic<bool> walk_sleeps_{false};
  std::mutex mutex_;
  std::condition_variable changed_;

  std::unique_ptr<Batch[]> batches_;  // kBatches of them
  std::thread thread_;
};

// The walk calls these at every entry.

ListingWriter::Command& ListingWriter::NextSlot() {
  if (filling_->count == kBatchCommands) Publish();
  return filling_->commands[filling_->count++];
}

void ListingWriter::Entry(const uint8_t* record) {
  if (!threaded_) {
    EntryAtOnce(record);
    return;
  }
  Command& command = NextSlot();
  command.kind = Kind::kEntry;
  if (record != command.record.data()) {
    std::memcpy(command.record.data(), record, kFileEntryBytes);
  }
}

uint8_t* ListingWriter::RecordRoom() {
  if (!records_in_slots_) return nullptr;
  // A full batch goes now, so that the Entry after the read takes this very
  // slot.
  if (filling_->count == kBatchCommands) Publish();
  return filling_->commands[filling_->count].record.data();
}

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_LISTING_WRITER_H_
