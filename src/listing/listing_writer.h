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
#include <mutex>
#include <thread>

#include "listing/file_entry.h"
#include "listing/listing_pass.h"

namespace korlex::listing {

class ListingWriter {
 public:
  // Starts the writer's thread; when no thread can be started, every line
  // is written at once on the calling thread instead. Large: make it on
  // the heap.
  explicit ListingWriter(ListingContext& context);
  // Stops the writer without writing what is still queued.
  ~ListingWriter();

  ListingWriter(const ListingWriter&) = delete;
  ListingWriter& operator=(const ListingWriter&) = delete;

  // Hand over one piece of the listing.
  // `record`: the entry's record, at least kFileEntryBytes bytes (copied).
  void Entry(const uint8_t* record);
  void AreaHeader(uint16_t area);
  void Summary(uint16_t area, int64_t files, int64_t bytes);

  // True once a write has failed on the writer's thread; what is handed
  // over from then on is dropped. The walk then calls Finish.
  bool failed() const { return failed_flag_.load(std::memory_order_relaxed); }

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
  struct Command {
    Kind kind = Kind::kEntry;
    uint16_t area = 0;
    int64_t files = 0;
    int64_t bytes = 0;
    std::array<uint8_t, kFileEntryBytes> record;
  };
  static constexpr int kBatchCommands = 1024;
  static constexpr int kBatches = 4;
  struct Batch {
    int count = 0;
    std::array<Command, kBatchCommands> commands;
  };

  Command& NextSlot();
  void Publish();
  void Run();
  void Write(const Command& command);
  void WriteEntry(const FileEntry& entry);
  void Stop();

  ListingContext& context_;
  // Written by the walk only.
  Batch* filling_ = nullptr;
  // Inline mode: the command written at once.
  Command inline_command_;
  bool threaded_ = false;
  bool finished_ = false;
  // A copy of `failed_`, read by the walk after each hand-over.
  std::atomic<bool> failed_flag_{false};
  // Set by Stop: the writer ends before its next command.
  std::atomic<bool> stop_now_{false};

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  int64_t published_ = 0;  // batches handed over
  int64_t written_ = 0;    // batches written (or dropped)
  bool closing_ = false;   // nothing more comes; write what is queued
  bool stopping_ = false;  // drop what is queued and end
  bool failed_ = false;
  uint16_t failure_code_ = 0;

  std::array<Batch, kBatches> batches_;
  std::thread thread_;
};

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_LISTING_WRITER_H_
