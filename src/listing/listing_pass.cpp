#include "listing/listing_pass.h"

#include "dos/console.h"
#include "failure/failure.h"
#include "listing/layout.h"
#include "listing/listing_writer.h"
#include "listing/selection.h"
#include "text/text_ops.h"

namespace korlex::listing {
namespace {

constexpr size_t kHeadingLineChars = 80;

// After every engine call: a lock conflict is reported (and counts as a
// failure), and so does any other failure of the call. Before a message
// the writer catches up, so that the listing and the screen show every
// line handed over before the failure (a failed write among them ends the
// run there, with its own message).
bool EngineCallFailed(ListingWriter* writer) {
  if (isam::IsamOk && isam::IsamError == 0) return false;
  if (writer != nullptr) writer->Finish();
  bool conflict = CheckFileLock();
  return conflict || !isam::IsamOk;
}

void FailWith(int16_t code) {
  isam::IsamOk = false;
  isam::IsamError = code;
}

// What the walk itself reads of the entry in the record buffer; the writer
// decodes the rest from the record's bytes.
struct WalkEntry {
  uint16_t area_number = 0;
  int32_t file_size = 0;
  bool selected = true;  // passes every filter of the run
};

// Reads `record` into `bytes` (the buffer, or the writer's room for it,
// of the buffer's size) and looks at it. The read sets every byte there
// (those past a short record or read to zero), so nothing is cleared before
// it; after a failed read nothing is looked at.
[[gnu::always_inline]] inline bool ReadEntry(ListingContext& context,
                                             ListingWriter* writer,
                                             isam::RecordNumber record,
                                             uint8_t* bytes, WalkEntry* entry) {
  isam::IsamReadRecord(context.database, record, bytes, context.buffer->size(),
                       false);
  if (EngineCallFailed(writer)) return false;
  entry->area_number = RecordAreaNumber(bytes);
  entry->file_size = RecordFileSize(bytes);
  entry->selected =
      !AnyFilter(context.options) || RecordSelected(bytes, context.options);
  return true;
}

enum class Fetch {
  kEntry,   // the next entry is in `entry` and `position`
  kEnd,     // the index has ended; the engine stands on its first key again
  kFailed,  // an engine failure or a lock conflict
};

// Steps the index once and reads the entry into `bytes` (as ReadEntry).
// At the end of the index it steps once more, which puts the engine back
// on the first key and leaves the result globals at success.
[[gnu::always_inline]] inline Fetch FetchNextEntry(ListingContext& context,
                                                   ListingWriter* writer,
                                                   WalkPosition& position,
                                                   uint8_t* bytes,
                                                   WalkEntry* entry) {
  const isam::KeyNumber key = context.options.order_key;
  isam::IsamNextKey(context.database, key, position.record, position.key);
  bool delivered = true;
  if (!isam::IsamOk && isam::IsamError == isam::kErrEndOfIndex) {
    // One more step wraps round to the first key and reads success, so the
    // walk ends with the engine in good order.
    isam::IsamNextKey(context.database, key, position.record, position.key);
    delivered = false;
  }
  if (EngineCallFailed(writer)) return Fetch::kFailed;
  if (!ReadEntry(context, writer, position.record, bytes, entry)) {
    return Fetch::kFailed;
  }
  return delivered ? Fetch::kEntry : Fetch::kEnd;
}

// Puts the index position back on the group start `start` and returns its
// record number, or 0 on failure. Equal keys may belong to different
// groups, so from the first entry with the key it steps on, in the walk's
// order and under its order check, while the key stays the same, until it
// meets the start's record number; when it never does, the result is 0
// with IsamError 10200. After kRefindSteps steps it puts the position on
// the start's entry, key and record number, in one descent instead, so
// that a refind costs no more however many groups share the key.
isam::RecordNumber RefindEntry(ListingContext& context, ListingWriter* writer,
                               const WalkPosition& start) {
  constexpr int kRefindSteps = 64;
  const isam::KeyNumber key = context.options.order_key;
  const CountedString<255> key_text(start.key);
  isam::RecordNumber record = 0;
  isam::IsamFindKey(context.database, key, record, key_text);
  if (EngineCallFailed(writer)) return 0;
  for (int steps = 0; record != start.record; ++steps) {
    if (steps == kRefindSteps) {
      isam::IsamFindEntry(context.database, key, start.record, key_text);
      if (EngineCallFailed(writer)) return 0;
      return start.record;
    }
    isam::RecordNumber next_record = record;
    isam::IsamKey next_key = start.key;
    isam::IsamNextKey(context.database, key, next_record, next_key);
    if (!isam::IsamOk && isam::IsamError == isam::kErrEndOfIndex) {
      FailWith(isam::kErrKeyNotFound);
      return 0;
    }
    if (EngineCallFailed(writer)) return 0;
    if (!(next_key == start.key)) {
      FailWith(isam::kErrKeyNotFound);
      return 0;
    }
    record = next_record;
  }
  return record;
}

// The walk itself, once the listing's header is written: hands every area
// with something to show, and its entries and summary, to `writer`.
bool WalkAreas(ListingContext& context, ListingWriter& writer,
               ListingTotals* totals) {
  const ListingOptions& options = context.options;
  uint8_t* const buffer = context.buffer->data();
  WalkPosition position;
  WalkEntry entry;
  if (FetchNextEntry(context, &writer, position, buffer, &entry) !=
      Fetch::kEntry) {
    return false;
  }

  for (;;) {
    const WalkPosition group_start = position;
    const uint16_t group_area = entry.area_number;
    int64_t selected = 0;
    Fetch more = Fetch::kEntry;

    if (options.select) {
      // Count ahead, so that an area with nothing to show gets no header.
      for (;;) {
        if (entry.selected) ++selected;
        more = FetchNextEntry(context, &writer, position, buffer, &entry);
        if (more == Fetch::kFailed) return false;
        if (more == Fetch::kEnd || entry.area_number != group_area) break;
      }
    }

    if (selected > 0 || !options.select) {
      const isam::RecordNumber record =
          RefindEntry(context, &writer, group_start);
      if (record == 0) return false;
      if (!ReadEntry(context, &writer, record, buffer, &entry)) return false;
      position = group_start;

      writer.AreaHeader(group_area);
      int64_t area_files = 0;
      int64_t area_bytes = 0;
      // Where the entry in hand was read: the first one into the buffer,
      // the ones after it straight into the writer's room for them when it
      // has room, so that handing them over copies nothing. Only an Entry
      // comes between such a read and the next.
      uint8_t* bytes = buffer;
      for (;;) {
        if (entry.selected) {
          area_bytes += entry.file_size;
          ++area_files;
          writer.Entry(bytes);
          // A failed write ends the run as soon as the walk learns of it.
          if (writer.failed()) writer.Finish();
        }
        uint8_t* const room = writer.RecordRoom();
        bytes = room != nullptr ? room : buffer;
        more = FetchNextEntry(context, &writer, position, bytes, &entry);
        if (more == Fetch::kFailed) return false;
        if (more == Fetch::kEnd || entry.area_number != group_area) break;
      }

      totals->bytes += area_bytes;
      totals->files += area_files;
      writer.Summary(group_area, area_files, area_bytes);
    }

    if (more == Fetch::kEnd) return true;
  }
}

}  // namespace

void CopyHeadingFile(ListingContext& context) {
  dos::TextFile& heading = *context.heading;
  heading.Reset(context.heading_path);
  // A file that could not be opened has left its code pending; the first
  // read below reports it.
  for (;;) {
    if (heading.is_open() && heading.Eof()) break;
    std::string line = heading.ReadLine(kHeadingLineChars);
    CheckIoResult();
    if (context.options.verbose) dos::ScreenWriteLine(line);
    context.listing->WriteLine(line);
    CheckIoResult();
  }
  CheckIoResult();
}

bool WriteListing(ListingContext& context, ListingTotals* totals) {
  const ListingOptions& options = context.options;
  isam::IsamDatabase* const database = context.database;

  const int32_t count = isam::IsamRecordCount(database);
  if (EngineCallFailed(nullptr)) return false;
  if (count == 0) {
    dos::ScreenWriteLine("ERROR: No records available in ALLFILES.DAT");
    return false;
  }

  *totals = ListingTotals();
  isam::IsamResetKey(database, options.order_key);
  if (EngineCallFailed(nullptr)) return false;

  if (options.heading) CopyHeadingFile(context);
  WriteListingHeader(*context.listing, options);

  ListingWriter writer(context);
  const bool walked = WalkAreas(context, writer, totals);
  // Every line handed over is written before the pass ends (a failed write
  // ends the run here).
  writer.Finish();
  return walked;
}

}  // namespace korlex::listing
