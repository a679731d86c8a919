// Opening and closing a database.

#include <string>

#include "isam/bytes.h"
#include "isam/close.h"
#include "isam/database.h"
#include "isam/engine_heap.h"
#include "isam/engine_state.h"
#include "isam/index_page.h"
#include "isam/journal_replay.h"
#include "isam/journal_state.h"
#include "isam/page_cache.h"
#include "isam/registry.h"

namespace isam {
namespace {

inline constexpr int32_t kMinRecordLength = 21;
inline constexpr int32_t kMaxRecordLength = 65520;

// Ends a failed step with `code` after the unwinding actions, whose own
// errors are not reported.
void EndWith(int16_t code) {
  IsamError = code;
  IsamOk = code == 0;
}

// Unwinding while opening the data and index files: the actions of every
// level up to `level`, highest first. Null, the failed open's result.
IsamDatabase* UnwindFiles(IsamDatabase* d, int level, int16_t code) {
  if (level >= 4 && d->index_count > 0) FileClose(d->index_file);
  if (level >= 3) FreeDescriptors(d, d->index_count);
  if (level >= 2) FileClose(d->data_file);
  if (level >= 1) HeapDelete(d, kDatabaseRecordBytes);
  EndWith(code);
  return nullptr;
}

// Opens the data file and the index file, reads and checks their headers,
// builds the descriptors and registers the database. Null on failure, with
// nothing left open or allocated; `*held_elsewhere` then tells whether a file
// was refused because another run holds it.
IsamDatabase* OpenDataAndIndex(const std::string& data_part,
                               const std::string& index_part,
                               bool shared_access, bool* held_elsewhere) {
  *held_elsewhere = false;
  if (!HeapAvailable(kDatabaseRecordBytes)) {
    EndWith(kErrNoDatabaseMemory);
    return nullptr;
  }
  IsamDatabase* d = HeapNew<IsamDatabase>(kDatabaseRecordBytes);

  SetFileName(d->data_file, BuildFileName(data_part, "DAT"));
  if (!FileOpen(d->data_file, /*read_only=*/false, shared_access,
                held_elsewhere)) {
    return UnwindFiles(d, 1, IsamError);
  }

  uint8_t header[21];  // the DataFileHeader
  if (!ReadAt(d->data_file, 0, sizeof header, header)) {
    return UnwindFiles(d, 2, IsamError);
  }
  KeyDescriptor data;
  data.first_free = GetI32(header + 0);
  data.free_count = GetI32(header + 4);
  data.allocated = GetI32(header + 8);
  data.size = GetI32(header + 12);
  data.header_changed = false;
  const int n = header[16];
  if (n > kMaxIndexes) return UnwindFiles(d, 2, kErrTooManyKeys);
  if (data.size < kMinRecordLength || data.size > kMaxRecordLength) {
    return UnwindFiles(d, 2, kErrRecordLength);
  }
  d->index_count = static_cast<uint8_t>(n);
  if (!AllocateDescriptors(d, n)) return UnwindFiles(d, 2, IsamError);

  if (n > 0) {
    SetFileName(d->index_file, BuildFileName(index_part, "IX"));
    if (!FileOpen(d->index_file, /*read_only=*/false, shared_access,
                  held_elsewhere)) {
      const int16_t code =
          IsamError == kErrTooManyFiles || IsamError == kErrDriveNotReady
              ? IsamError
              : kErrIndexDefective;
      return UnwindFiles(d, 3, code);
    }
  }

  int64_t row = 0;
  d->Key(0) = data;
  for (int k = 1; k <= n; ++k) {
    KeyDescriptor& key = d->Key(k);
    key.header_offset = row;
    uint8_t index_header[26];
    if (!ReadAt(d->index_file, row, sizeof index_header, index_header)) {
      return UnwindFiles(d, 4, IsamError);
    }
    key.first_free = GetI32(index_header + 0);
    key.free_count = GetI32(index_header + 4);
    key.allocated = GetI32(index_header + 8);
    key.size = GetI32(index_header + 12);
    key.root_page = GetI32(index_header + 16);
    key.duplicates = index_header[20];
    key.reserved = index_header[21];
    key.carried_value = GetI32(index_header + 22);
    const int16_t rule = KeyLengthFromPageSize(key.size, key.key_length);
    if (rule != 0) return UnwindFiles(d, 4, rule);
    row += key.size;
    key.position = KeyPosition();
    key.header_changed = false;
    key.resume = true;
  }
  d->row_size = row;
  if (header[20] != 0) return UnwindFiles(d, 4, kErrIndexDefective);
  if (!RegisterDatabase(d)) return UnwindFiles(d, 4, kErrNoDatabaseMemory);
  return d;
}

// Unwinding the open: level 3 and 4 release the database, level 1 to 4
// close the journal, and every level deletes a journal this open created.
void UnwindOpen(int level, int16_t code, IsamDatabase* d, IsamFile& journal,
                bool journal_existed) {
  if (level >= 3 && d != nullptr) ReleaseDatabase(d);
  if (level >= 1 && journal.handle != dos::kNoHandle) FileClose(journal);
  if (!journal_existed) FileDelete(journal);
  EndWith(code);
}

void OpenBody(IsamDatabase*& handle, const DatabaseName& name, bool read_only,
              bool read_only_no_lock, bool journal_mode, bool shared) {
  if (read_only || read_only_no_lock) {
    // Read-only opens are not part of this engine.
    Fail(kErrNotSupported);
    return;
  }
  const bool shared_access = shared && Engine().network_type != 0;
  const bool keep_journal = !shared_access && journal_mode;

  std::string data_part;
  std::string index_part;
  SplitDatabaseParts(name, data_part, index_part);

  // The journal: opened, or created when it is missing and opened again.
  // Another program may delete the new journal before it is opened; it is
  // then created again, a few times, but not for ever: a journal that keeps
  // vanishing ends the open with "not found" instead of a run that never
  // ends.
  constexpr int kJournalCreations = 4;
  IsamFile journal;
  SetFileName(journal, BuildFileName(data_part, "DIA"));
  bool journal_existed = true;
  int creations = 0;
  for (;;) {
    bool held_elsewhere = false;
    if (FileOpen(journal, /*read_only=*/false, /*shared=*/false,
                 &held_elsewhere)) {
      break;
    }
    // A journal another run holds open is that run's journal too, though
    // this open made it (two runs started together both make it): it stays
    // when this open fails, also once the other run has ended.
    if (held_elsewhere) journal_existed = true;
    if (IsamError != kErrNotFound || creations == kJournalCreations) {
      UnwindOpen(0, IsamError, nullptr, journal, journal_existed);
      return;
    }
    journal_existed = false;
    ResetErrorState();
    if (!keep_journal) break;
    // A new journal takes the data file's name case and permission bits.
    if (!FileCreate(journal, BuildFileName(data_part, "DAT"))) {
      UnwindOpen(0, IsamError, nullptr, journal, journal_existed);
      return;
    }
    const uint8_t first_byte = 0;
    if (!FileWrite(journal, &first_byte, 1)) {
      const int16_t code = IsamError;
      FileClose(journal);
      UnwindOpen(0, code, nullptr, journal, journal_existed);
      return;
    }
    if (!FileClose(journal)) {
      UnwindOpen(0, IsamError, nullptr, journal, journal_existed);
      return;
    }
    ++creations;
  }

  bool held_elsewhere = false;
  IsamDatabase* d =
      OpenDataAndIndex(data_part, index_part, shared_access, &held_elsewhere);
  if (d == nullptr) {
    // A run ending lets its journal go before its data and index files, so
    // a database held by another run may have its journal made by that run
    // too: it stays.
    if (held_elsewhere) journal_existed = true;
    UnwindOpen(2, IsamError, nullptr, journal, journal_existed);
    return;
  }

  JournalState state = JournalState::kIdle;
  if (journal_existed && journal.handle != dos::kNoHandle) {
    state = ClassifyJournal(journal, d->index_count,
                            Engine().highest_station_number);
    if (!IsamOk) {
      UnwindOpen(3, IsamError, d, journal, journal_existed);
      return;
    }
  }

  d->journal_file = journal;
  d->journal_mode = journal_mode;

  if (state == JournalState::kPending) {
    ReplayJournal(d);
    if (!IsamOk) {
      // The replay may have reopened the journal: its record is the one to
      // close.
      journal = d->journal_file;
      UnwindOpen(4, IsamError, d, journal, journal_existed);
      return;
    }
  }

  if (!keep_journal) {
    if (d->journal_file.handle != dos::kNoHandle) FileClose(d->journal_file);
    if (journal_existed) FileDelete(d->journal_file);
    ResetErrorState();
  }

  handle = d;
  d->signature = kOpenSignature;
}

}  // namespace

bool ReleaseDatabase(IsamDatabase* d) {
  DropPages(d);
  bool closed = true;
  if (d->index_count > 0 && !FileClose(d->index_file)) closed = false;
  if (!FileClose(d->data_file)) closed = false;
  FreeDescriptors(d, d->index_count);
  UnregisterDatabase(d);
  d->signature = 0;
  HeapDelete(d, kDatabaseRecordBytes);
  return closed;
}

void CloseDatabaseBody(IsamDatabase*& database) {
  IsamDatabase* d = database;
  if (!IsDatabaseRegistered(d)) {
    Fail(kErrNotRegistered);
    return;
  }
  if (!d->journal_mode) {
    if (d->index_count > 0 && !FlushDatabase(d, /*discard=*/true)) return;
    if (!WriteHeader(d, 0, 0)) return;
  }
  bool closed = true;
  if (d->journal_mode && !FileClose(d->journal_file)) closed = false;
  if (!ReleaseDatabase(d)) closed = false;
  database = nullptr;
  if (closed) {
    ResetErrorState();
  } else {
    Fail(kErrClose);
  }
}

void IsamDatabaseFileNames(const DatabaseName& name, std::string* data_file,
                           std::string* index_file, std::string* journal_file) {
  std::string data_part;
  std::string index_part;
  SplitDatabaseParts(name, data_part, index_part);
  *data_file = BuildFileName(data_part, "DAT");
  *index_file = BuildFileName(index_part, "IX");
  *journal_file = BuildFileName(data_part, "DIA");
}

void IsamOpenDatabase(IsamDatabase*& database, const DatabaseName& name,
                      bool read_only, bool read_only_no_lock, bool journal_mode,
                      bool shared) {
  if (EngineEntryCheck()) {
    OpenBody(database, name, read_only, read_only_no_lock, journal_mode,
             shared);
  }
  ExitStep(NoDatabase);
}

void IsamCloseDatabase(IsamDatabase*& database) {
  if (EntryCheck(database, 0)) CloseDatabaseBody(database);
  ExitStep(NoDatabase);
}

}  // namespace isam
