#include "listing/listing_pass.h"

#include "dos/console.h"
#include "failure/failure.h"
#include "listing/layout.h"
#include "listing/selection.h"
#include "text/text_ops.h"

namespace korlex::listing {
namespace {

constexpr int16_t kEndOfIndex = 10250;
constexpr int16_t kKeyNotFound = 10200;
constexpr size_t kHeadingLineChars = 80;

// After every engine call: a lock conflict is reported (and counts as a
// failure), and so does any other failure of the call.
bool EngineCallFailed() {
  bool conflict = CheckFileLock();
  return conflict || !isam::IsamOk;
}

void FailWith(int16_t code) {
  isam::IsamOk = false;
  isam::IsamError = code;
}

// Reads `record` into the buffer and decodes it. The read sets every byte
// of the buffer (those past a short record or read to zero), so the buffer
// is not cleared before it; after a failed read nothing is decoded.
bool ReadEntry(ListingContext& context, isam::RecordNumber record,
               FileEntry* entry) {
  isam::IsamReadRecord(context.database, record, context.buffer->data(),
                       context.buffer->size(), false);
  if (EngineCallFailed()) return false;
  DecodeFileEntry(context.buffer->data(), entry);
  return true;
}

void WriteEntry(ListingContext& context, const FileEntry& entry) {
  const ListingOptions& options = context.options;
  dos::TextFile& listing = *context.listing;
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

}  // namespace

Fetch FetchNextEntry(ListingContext& context, WalkPosition& position,
                     FileEntry* entry) {
  const isam::KeyNumber key = context.options.order_key;
  isam::IsamNextKey(context.database, key, position.record, position.key);
  bool delivered = true;
  if (!isam::IsamOk && isam::IsamError == kEndOfIndex) {
    // One more step wraps round to the first key and reads success, so the
    // walk ends with the engine in good order.
    isam::IsamNextKey(context.database, key, position.record, position.key);
    delivered = false;
  }
  if (EngineCallFailed()) return Fetch::kFailed;
  if (!ReadEntry(context, position.record, entry)) return Fetch::kFailed;
  return delivered ? Fetch::kEntry : Fetch::kEnd;
}

isam::RecordNumber RefindEntry(ListingContext& context,
                               const WalkPosition& start) {
  const isam::KeyNumber key = context.options.order_key;
  isam::RecordNumber record = 0;
  isam::IsamFindKey(context.database, key, record,
                    CountedString<255>(start.key));
  if (EngineCallFailed()) return 0;
  // The first entry with the key may belong to an earlier group of the same
  // key; step on to the group's own entry.
  while (record != start.record) {
    isam::RecordNumber next_record = record;
    isam::IsamKey next_key = start.key;
    isam::IsamNextKey(context.database, key, next_record, next_key);
    if (!isam::IsamOk && isam::IsamError == kEndOfIndex) {
      FailWith(kKeyNotFound);
      return 0;
    }
    if (EngineCallFailed()) return 0;
    if (!(next_key == start.key)) {
      FailWith(kKeyNotFound);
      return 0;
    }
    record = next_record;
  }
  return record;
}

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
  if (EngineCallFailed()) return false;
  if (count == 0) {
    dos::ScreenWriteLine("ERROR: No records available in ALLFILES.DAT");
    return false;
  }

  *totals = ListingTotals();
  int64_t area_files = 0;
  int64_t area_bytes = 0;

  isam::IsamResetKey(database, options.order_key);
  if (EngineCallFailed()) return false;

  WalkPosition position;
  if (options.heading) CopyHeadingFile(context);
  WriteListingHeader(*context.listing, options);

  FileEntry entry;
  if (FetchNextEntry(context, position, &entry) != Fetch::kEntry) {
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
        if (EntrySelected(entry, options)) ++selected;
        more = FetchNextEntry(context, position, &entry);
        if (more == Fetch::kFailed) return false;
        if (more == Fetch::kEnd || entry.area_number != group_area) break;
      }
    }

    if (selected > 0 || !options.select) {
      const isam::RecordNumber record = RefindEntry(context, group_start);
      if (record == 0) return false;
      if (!ReadEntry(context, record, &entry)) return false;
      position = group_start;
      more = Fetch::kEntry;

      WriteAreaHeader(
          *context.listing, options,
          PadTo(NumberText(group_area).view(), 3).str(),
          PadTo(TrimRight(context.areas->Name(group_area).view()).view(), 30)
              .str());

      for (;;) {
        if (EntrySelected(entry, options)) {
          area_bytes += entry.file_size;
          ++area_files;
          WriteEntry(context, entry);
        }
        more = FetchNextEntry(context, position, &entry);
        if (more == Fetch::kFailed) return false;
        if (more == Fetch::kEnd || entry.area_number != group_area) break;
      }

      totals->bytes += area_bytes;
      totals->files += area_files;
      WriteSummary(*context.listing, options, group_area, area_files,
                   area_bytes);
    }

    area_bytes = 0;
    area_files = 0;
    if (more == Fetch::kEnd) return true;
  }
}

}  // namespace korlex::listing
