#include "listing/listing_writer.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string_view>
#include <system_error>

#include "dos/console.h"
#include "dos/interrupt.h"
#include "dos/out_of_memory.h"
#include "dos/worker_thread.h"
#include "failure/failure.h"
#include "listing/layout.h"
#include "text/text_ops.h"

namespace korlex::listing {
namespace {

// The writer that runs, for the exit chain. Set and cleared by the main
// thread.
ListingWriter* running_writer = nullptr;
bool use_thread = true;

}  // namespace

void ListingWriter::UseThread(bool on) { use_thread = on; }

ListingWriter::ListingWriter(ListingContext& context) : context_(context) {
  // The batches are the writer's only sizeable memory; without them, or
  // without a thread, every line is written at once. The writer takes no
  // memory once it runs.
  dos::MemoryMayFail can_do_without;
  if (use_thread) batches_.reset(new (std::nothrow) Batch[kBatches]);
  if (batches_ != nullptr) {
    try {
      thread_ = std::thread([this] { Run(); });
      threaded_ = true;
    } catch (const std::system_error&) {
      threaded_ = false;
    } catch (const std::bad_alloc&) {
      threaded_ = false;
    }
  }
  if (threaded_) {
    records_in_slots_ = context.buffer->size() <= kRecordRoom;
    filling_ = &batches_[0];
    filling_->count = 0;
    running_writer = this;
    dos::SetWorkerStop(&ListingWriter::StopRunning);
  }
}

ListingWriter::~ListingWriter() { Stop(); }

void ListingWriter::StopRunning() {
  if (running_writer != nullptr) running_writer->Stop();
}

void ListingWriter::Stop() {
  if (!threaded_ || finished_) return;
  stopping_.store(true);
  Wake(writer_sleeps_);
  // A run ending by a signal: a write blocked on a slow device is broken
  // off by the same signal, and the writer gives up instead of writing on;
  // a signal that comes while the end waits for the writer breaks it off
  // then (see WaitFor).
  dos::BreakOffWorker(thread_.native_handle());
  WaitFor(walk_sleeps_, [this] { return ended_.load(); });
  EndThread();
}

void ListingWriter::EndThread() {
  thread_.join();
  finished_ = true;
  if (running_writer == this) {
    running_writer = nullptr;
    dos::SetWorkerStop(nullptr);
  }
}

template <class Ready>
void ListingWriter::WaitFor(std::atomic<bool>& sleeps, Ready ready) {
  const bool walk = &sleeps == &walk_sleeps_;
  // About a batch's worth of the walk's time.
  constexpr int kSpins = 4096;
  for (int i = 0; i < kSpins; ++i) {
    if (ready()) return;
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Raised before `ready` is looked at again, and the other side changes
  // its counter before it looks at the flag: one of the two sees the other.
  sleeps.store(true);
  if (!walk) {
    changed_.wait(lock, ready);
  } else {
    // The walk waits on a writer that may be blocked on a slow device: a
    // signal noted meanwhile ends the run from here, as the walk's next
    // file call would. When the run ends already (the end waits here for
    // the writer to stop), the signal breaks the writer's write off.
    while (!changed_.wait_for(lock, std::chrono::milliseconds(20), ready)) {
      if (dos::PendingInterrupt() != 0) {
        sleeps.store(false);
        lock.unlock();
        dos::PollInterrupt();
        dos::BreakOffWorker(thread_.native_handle());
        lock.lock();
        sleeps.store(true);
      }
    }
  }
  sleeps.store(false);
}

void ListingWriter::Wake(const std::atomic<bool>& sleeps) {
  if (sleeps.load()) {
    std::lock_guard<std::mutex> lock(mutex_);
    changed_.notify_all();
  }
}

void ListingWriter::Publish() {
  const int64_t published = published_.fetch_add(1) + 1;
  Wake(writer_sleeps_);
  // The next batch to fill must have been written (or the writer ended).
  WaitFor(walk_sleeps_, [this, published] {
    return published - written_.load() < kBatches || failed_.load();
  });
  filling_ = &batches_[published % kBatches];
  filling_->count = 0;
}

void ListingWriter::EntryAtOnce(const uint8_t* record) {
  WriteEntry(DecodeFileEntry(record));
}

void ListingWriter::AreaHeader(uint16_t area) {
  if (!threaded_) {
    WriteArea(area);
    return;
  }
  Command& command = NextSlot();
  command.kind = Kind::kAreaHeader;
  command.area = area;
}

void ListingWriter::Summary(uint16_t area, int64_t files, int64_t bytes) {
  if (!threaded_) {
    WriteSummary(*context_.listing, context_.options, area, files, bytes);
    return;
  }
  Command& command = NextSlot();
  command.kind = Kind::kSummary;
  command.area = area;
  command.files = files;
  command.bytes = bytes;
}

void ListingWriter::Finish() {
  if (threaded_ && !finished_) {
    if (filling_->count > 0) published_.fetch_add(1);
    closing_.store(true);
    Wake(writer_sleeps_);
    WaitFor(walk_sleeps_, [this] { return ended_.load(); });
    EndThread();
  }
  // The thread has ended: what it wrote is seen here.
  if (failed_.load()) IoErrorAbort(failure_code_);
}

void ListingWriter::Run() {
  dos::MarkWorkerThread();
  WriteBatches();
  ended_.store(true);
  Wake(walk_sleeps_);
}

void ListingWriter::WriteBatches() {
  for (;;) {
    const int64_t written = written_.load();
    WaitFor(writer_sleeps_, [this, written] {
      return written < published_.load() || closing_.load() || stopping_.load();
    });
    if (stopping_.load() || written == published_.load()) return;
    const Batch& batch = batches_[written % kBatches];
    try {
      for (int i = 0; i < batch.count; ++i) {
        if (stopping_.load(std::memory_order_relaxed)) return;
        Write(batch.commands[i]);
      }
    } catch (const WorkerIoFailure& failure) {
      failure_code_ = failure.code;
      failed_.store(true);
      written_.store(written + 1);
      return;
    }
    written_.store(written + 1);
    Wake(walk_sleeps_);
  }
}

void ListingWriter::Write(const Command& command) {
  switch (command.kind) {
    case Kind::kEntry:
      WriteEntry(DecodeFileEntry(command.record.data()));
      break;
    case Kind::kAreaHeader:
      WriteArea(command.area);
      break;
    case Kind::kSummary:
      WriteSummary(*context_.listing, context_.options, command.area,
                   command.files, command.bytes);
      break;
  }
}

void ListingWriter::WriteArea(uint16_t area) {
  WriteAreaHeader(
      *context_.listing, context_.options,
      PadTo(NumberText(area).view(), 3).view(),
      PadTo(TrimRight(context_.areas->Name(area).view()).view(), 30).view());
}

void ListingWriter::WriteEntry(const FileEntry& entry) {
  const ListingOptions& options = context_.options;
  dos::TextFile& listing = *context_.listing;
  char first[kEntryLineRoom];
  char second[kEntryLineRoom];
  // Without the screen echo the first line is made straight in the
  // listing's buffer when it has room; otherwise in a line of its own.
  char* room = options.verbose ? nullptr : listing.LineRoom(kEntryLineRoom);
  const EntryLengths lengths =
      FormatEntryAt(entry, options, room != nullptr ? room : first, second);
  const std::string_view line2(second, lengths.line2);
  if (room != nullptr) {
    listing.EndLine(lengths.line1);
  } else {
    const std::string_view line1(first, lengths.line1);
    if (options.verbose) {
      dos::ScreenWriteLine(line1);
      if (!line2.empty()) dos::ScreenWriteLine(line2);
    }
    listing.WriteLine(line1);
  }
  if (!line2.empty()) listing.WriteLine(line2);
  CheckIoResult();
}

}  // namespace korlex::listing
