// Applying a pending journal when a database is opened.
//
// The journal (<database>.DIA) holds page images and header values that
// have not reached the index and data files yet: one byte that carries
// nothing, then records, each beginning with a UInt16 type (1 to 62 a page
// record whose type is its item count, 1000 a header record, 2000 the end).
// The replay writes every page and header, commits the data and index
// files, and only then cuts the journal back to its first byte. Whatever
// goes wrong before the cut leaves the journal as it was, so that the next
// open starts the replay again from the beginning; replaying a journal
// twice writes the same bytes twice.
//
// The journal is read as untrusted input: a record that names a file the
// database does not have, a page or slot that is not one, or an offset
// beyond 2^31 - 1 ends the replay with 10180 before anything is written for
// it.

#include "isam/journal_replay.h"

#include <cstring>

#include "isam/bytes.h"
#include "isam/database.h"
#include "isam/engine_state.h"
#include "isam/file_access.h"
#include "isam/index_page.h"
#include "isam/journal_state.h"
#include "isam/page_cache.h"

namespace isam {
namespace {

constexpr uint16_t kHeaderRecord = 1000;
constexpr int32_t kNoFreedSlot = -2;
// A header record after its type: k, 26 bytes of header fields, G.
constexpr uint32_t kHeaderRecordRest = 32;

// How applying the records ended.
enum class Applied {
  kComplete,  // the end record was reached
  kCut,       // the journal file ends inside a record or before an end one
  kFailed,    // a malformed record, a failed read or write
};

// The journal being read: its file, where the next record begins and where
// the file ends.
struct Reader {
  IsamFile* file;
  int64_t position;
  int64_t length;

  // True when `n` more bytes lie in the file.
  bool Holds(int64_t n) const { return length - position >= n; }

  // Reads exactly `n` bytes, which the file holds: anything less is a
  // failure of the file, not the journal's end.
  bool Read(void* buffer, uint32_t n) {
    if (!FileReadExact(*file, buffer, n)) return false;
    position += n;
    return true;
  }
};

// The replay ends with 10180 (a malformed record, no buffer to read into).
Applied Refused() {
  Fail(kErrJournal);
  return Applied::kFailed;
}

// True when `length` bytes at `offset` lie within 0 .. 2^31 - 1.
bool WithinFile(int64_t offset, int64_t length) {
  return offset >= 0 && offset <= kMaxPosition - length + 1;
}

// A page record (its type c already read): read into the least recently
// used buffer, which serves as scratch space, and written to the index
// file as the first 6 + c x (K + 9) bytes of page p.
Applied ApplyPageRecord(IsamDatabase* d, Reader& journal, int count) {
  PageBuffer* buffer = LeastRecentlyUsedBuffer();
  if (buffer == nullptr) return Refused();
  BufferNode* node = buffer->node;
  if (node->owner != nullptr && node->changed) {
    if (!WriteBackPage(buffer, true)) return Applied::kFailed;
  }
  ForgetPage(buffer);

  if (!journal.Holds(2)) return Applied::kCut;
  uint8_t key_bytes[2];
  if (!journal.Read(key_bytes, 2)) return Applied::kFailed;
  const int k = GetU16(key_bytes);
  if (k < 1 || k > d->index_count) return Refused();
  const KeyDescriptor& key = d->Key(k);
  const int64_t stored = StoredPageBytes(count, key.key_length);

  uint8_t* area = buffer->area;
  PutU16(area, static_cast<uint16_t>(count));
  // The unused 2 bytes land at 4 and 5, the items at their stored places,
  // the page number at `stored` and the leftmost child after it.
  if (!journal.Holds(stored + 4)) return Applied::kCut;
  if (!journal.Read(area + 4, static_cast<uint32_t>(stored + 4))) {
    return Applied::kFailed;
  }
  const int32_t page = GetI32(area + stored);
  std::memcpy(area + 2, area + stored + 4, 4);
  const int64_t offset = d->PageOffset(key, page);
  if (page < 1 || !WithinFile(offset, stored)) return Refused();

  node->owner = d;
  node->page_number = page;
  node->key_number = static_cast<uint16_t>(k);
  node->changed = false;
  node->journal_mark = false;
  UnpackPage(area, key.key_length);
  const bool written = WriteBackPage(buffer, true);
  // The area holds the stored form now: the buffer must not pass for the
  // page's image.
  node->owner = nullptr;
  return written ? Applied::kComplete : Applied::kFailed;
}

// A header record (its type already read): replays the freeing of a slot
// when it carries one, then stores the header.
Applied ApplyHeaderRecord(IsamDatabase* d, Reader& journal) {
  if (!journal.Holds(kHeaderRecordRest)) return Applied::kCut;
  uint8_t r[kHeaderRecordRest];
  if (!journal.Read(r, kHeaderRecordRest)) return Applied::kFailed;
  // Record offset x is r[x - 2].
  const int k = GetU16(r);
  const int32_t first_free = GetI32(r + 2);
  const int32_t free_count = GetI32(r + 6);
  const int32_t allocated = GetI32(r + 10);
  const int32_t size = GetI32(r + 14);
  const int32_t root = GetI32(r + 18);
  const uint8_t index_count = r[18];
  const uint8_t duplicates = r[22];
  const int32_t carried = GetI32(r + 24);
  const int32_t freed_link = GetI32(r + 28);

  // The record must describe a file of this database as the open found it.
  if (k > d->index_count || size != d->Key(k).size ||
      (k == 0 && index_count != d->index_count)) {
    return Refused();
  }
  KeyDescriptor& key = d->Key(k);

  if (freed_link != kNoFreedSlot) {
    // Slot A = first_free was freed: it holds the chain's former head G.
    // Only a slot handed out can be freed, so A lies within the slots the
    // record itself counts; any other A would write outside the database.
    const int64_t offset = k == 0 ? int64_t{first_free} * key.size
                                  : d->PageOffset(key, first_free);
    if (first_free < 1 || first_free > allocated || !WithinFile(offset, 4)) {
      return Refused();
    }
    // The header values that freeing the slot leaves are the record's own,
    // stored below.
    uint8_t link[4];
    PutI32(link, freed_link);
    IsamFile& file = k == 0 ? d->data_file : d->index_file;
    if (!WriteAt(file, offset, 4, link)) return Applied::kFailed;
  }

  key.first_free = first_free;
  key.free_count = free_count;
  key.allocated = allocated;
  key.size = size;
  if (k >= 1) {
    key.root_page = root;
    key.duplicates = duplicates;
    key.carried_value = carried;
  }
  if (!WriteHeader(d, k, 0)) return Applied::kFailed;
  key.header_changed = false;
  return Applied::kComplete;
}

// Reads and applies the records, from the first byte to the end record.
Applied ApplyJournal(IsamDatabase* d) {
  ResetErrorState();
  DropPages(d);
  Reader journal{&d->journal_file, 0, 0};
  if (!FileLength(d->journal_file, journal.length)) return Applied::kFailed;
  // The first byte is written again; a journal of 0 bytes gets it here.
  const uint8_t first = 0;
  if (!FileSeek(d->journal_file, 0) || !FileWrite(d->journal_file, &first, 1)) {
    return Applied::kFailed;
  }
  journal.position = 1;
  if (journal.length < 1) journal.length = 1;

  for (;;) {
    if (!journal.Holds(2)) return Applied::kCut;
    uint8_t type_bytes[2];
    if (!journal.Read(type_bytes, 2)) return Applied::kFailed;
    const uint16_t type = GetU16(type_bytes);
    Applied applied;
    if (type >= 1 && type <= kMaxItems) {
      applied = ApplyPageRecord(d, journal, type);
    } else if (type == kHeaderRecord) {
      applied = ApplyHeaderRecord(d, journal);
    } else if (type == kJournalEndRecord) {
      return Applied::kComplete;
    } else {
      return Refused();
    }
    if (applied != Applied::kComplete) return applied;
  }
}

// Commits the data and index files, so that nothing applied is lost when
// the journal is cut.
bool CommitDatabase(IsamDatabase* d) {
  KeyDescriptor& data = d->Key(0);
  if (data.header_changed || !d->journal_mode) {
    data.header_changed = false;
    data.header_written = true;
    if (!WriteHeader(d, 0, 0)) return false;
  }
  IsamFlush(d->data_file);
  if (!IsamOk) return false;
  if (d->index_count > 0) {
    IsamFlush(d->index_file);
    if (!IsamOk) return false;
  }
  return true;
}

// Cuts the journal back to its first byte and commits it. The file layer's
// code on failure. A cut that reports success but leaves the file longer (a
// full disk can make the system drop it) is a short write: the journal is
// still pending and must not pass for emptied.
bool EmptyJournal(IsamDatabase* d) {
  if (!WriteAt(d->journal_file, 1, 0, nullptr)) return false;
  int64_t length = 0;
  if (!FileLength(d->journal_file, length)) return false;
  if (length != 1) return Fail(kErrShortWrite);
  if (!IsamFlush(d->journal_file) && IsamOk) {
    // Reopened: the journal is positioned at its end again.
    FileLength(d->journal_file, length);
  }
  return IsamOk;
}

bool Replay(IsamDatabase* d) {
  const Applied applied = ApplyJournal(d);
  if (applied == Applied::kFailed) return Fail(kErrJournal);
  // A journal that ends early is applied as far as its last whole record;
  // those pages are committed before the journal goes, like a complete one.
  ResetErrorState();
  if (!CommitDatabase(d)) return Fail(kErrJournal);
  ResetErrorState();
  return EmptyJournal(d);
}

}  // namespace

void ReplayJournal(IsamDatabase* d) { Replay(d); }

}  // namespace isam
