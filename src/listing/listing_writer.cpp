#include "listing/listing_writer.h"

#include <cstring>
#include <string_view>
#include <system_error>

#include "dos/console.h"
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
  if (use_thread) {
    try {
      thread_ = std::thread([this] { Run(); });
      threaded_ = true;
    } catch (const std::system_error&) {
      threaded_ = false;
    }
  }
  if (threaded_) {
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
  stop_now_.store(true, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
  finished_ = true;
  if (running_writer == this) {
    running_writer = nullptr;
    dos::SetWorkerStop(nullptr);
  }
}

ListingWriter::Command& ListingWriter::NextSlot() {
  if (!threaded_) return inline_command_;
  if (filling_->count == kBatchCommands) Publish();
  return filling_->commands[filling_->count++];
}

void ListingWriter::Publish() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++published_;
  changed_.notify_all();
  // The next batch to fill must have been written.
  changed_.wait(lock,
                [this] { return published_ - written_ < kBatches || failed_; });
  filling_ = &batches_[published_ % kBatches];
  filling_->count = 0;
}

void ListingWriter::Entry(const uint8_t* record) {
  if (!threaded_) {
    WriteEntry(DecodeFileEntry(record));
    return;
  }
  Command& command = NextSlot();
  command.kind = Kind::kEntry;
  std::memcpy(command.record.data(), record, kFileEntryBytes);
}

void ListingWriter::AreaHeader(uint16_t area) {
  Command& command = NextSlot();
  command.kind = Kind::kAreaHeader;
  command.area = area;
  if (!threaded_) Write(command);
}

void ListingWriter::Summary(uint16_t area, int64_t files, int64_t bytes) {
  Command& command = NextSlot();
  command.kind = Kind::kSummary;
  command.area = area;
  command.files = files;
  command.bytes = bytes;
  if (!threaded_) Write(command);
}

void ListingWriter::Finish() {
  if (threaded_ && !finished_) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (filling_->count > 0) ++published_;
      closing_ = true;
    }
    changed_.notify_all();
    thread_.join();
    finished_ = true;
    if (running_writer == this) {
      running_writer = nullptr;
      dos::SetWorkerStop(nullptr);
    }
  }
  // The thread has ended: what it wrote is seen here.
  if (failed_) IoErrorAbort(failure_code_);
}

void ListingWriter::Run() {
  dos::MarkWorkerThread();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] {
      return written_ < published_ || closing_ || stopping_;
    });
    if (stopping_ || written_ == published_) return;
    Batch& batch = batches_[written_ % kBatches];
    lock.unlock();
    bool failed = false;
    uint16_t code = 0;
    try {
      for (int i = 0; i < batch.count; ++i) {
        if (stop_now_.load(std::memory_order_relaxed)) break;
        Write(batch.commands[i]);
      }
    } catch (const WorkerIoFailure& failure) {
      failed = true;
      code = failure.code;
    }
    lock.lock();
    ++written_;
    if (failed) {
      failed_ = true;
      failure_code_ = code;
      failed_flag_.store(true, std::memory_order_relaxed);
      changed_.notify_all();
      return;
    }
    changed_.notify_all();
  }
}

void ListingWriter::Write(const Command& command) {
  const ListingOptions& options = context_.options;
  switch (command.kind) {
    case Kind::kEntry:
      WriteEntry(DecodeFileEntry(command.record.data()));
      break;
    case Kind::kAreaHeader:
      WriteAreaHeader(
          *context_.listing, options,
          PadTo(NumberText(command.area).view(), 3).str(),
          PadTo(TrimRight(context_.areas->Name(command.area).view()).view(), 30)
              .str());
      break;
    case Kind::kSummary:
      WriteSummary(*context_.listing, options, command.area, command.files,
                   command.bytes);
      break;
  }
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
