#include "isam/navigation.h"

#include <string_view>

#include "dos/mapped_file.h"
#include "isam/engine_state.h"
#include "isam/index_page.h"
#include "isam/page_cache.h"

namespace isam {
namespace {

const uint8_t* Bytes(const IsamKey& key) {
  return reinterpret_cast<const uint8_t*>(key.data());
}

// Every entry a walk hands out must sort strictly after the one before:
// a tree whose pages point back up or share a subtree ends here.
bool SortsAfterLast(const KeyDescriptor& kd, const uint8_t* item) {
  const KeyPosition& pos = kd.position;
  if (!pos.has_last) return true;
  return CompareKeys(ItemKey(item), ItemKeyLength(item), Bytes(pos.last_key),
                     pos.last_key.length(), ItemRecord(item), pos.last_record,
                     kd.DuplicatesAllowed()) > 0;
}

// Enters one more level of the path; a tree deeper than 8 levels is
// refused.
bool Descend(KeyPosition& pos, int32_t page, int8_t item) {
  if (pos.depth >= kMaxDepth) return Fail(kErrIndexDefective);
  ++pos.depth;
  pos.path[pos.depth].page = page;
  pos.path[pos.depth].item = item;
  return true;
}

}  // namespace

bool LocateKey(IsamDatabase* d, int k, const IsamKey& key,
               RecordNumber& record) {
  KeyDescriptor& kd = d->Key(k);
  KeyPosition& pos = kd.position;
  const bool duplicates = kd.DuplicatesAllowed();
  pos.valid = false;
  pos.depth = 0;
  bool found = false;
  int32_t next = kd.root_page;
  while (next != 0 && !found) {
    if (!Descend(pos, next, 0)) return false;
    const uint8_t* page = GetPage(d, k, next);
    if (page == nullptr) return false;
    const int count = ImageCount(page);
    int lo = 1;
    int hi = count;
    int mid = 0;
    do {
      mid = (lo + hi) / 2;
      const uint8_t* item = ImageItem(page, mid);
      const int r = CompareKeys(Bytes(key), key.length(), ItemKey(item),
                                ItemKeyLength(item), record, ItemRecord(item),
                                duplicates);
      if (r <= 0) hi = mid - 1;
      if (r >= 0) lo = mid + 1;
    } while (hi >= lo);
    if (lo - hi > 1) {
      found = true;
      record = ItemRecord(ImageItem(page, mid));
      pos.path[pos.depth].item = static_cast<int8_t>(mid);
    } else {
      pos.path[pos.depth].item = static_cast<int8_t>(hi);
      next = ImageChild(page, hi);
    }
  }
  if (!found) {
    while (pos.depth > 0 && pos.path[pos.depth].item == 0) --pos.depth;
  }
  pos.valid = true;
  pos.has_last = true;
  pos.last_key = key;
  pos.last_record = record;
  IsamOk = found;
  return found;
}

namespace {

// A walk reads the record of each key it steps to, and the records lie
// scattered over the data file: the record a few items further on in the
// same page is announced to the file layer, so that its bytes are on their
// way when it is read. Only a hint; nothing is read here.
constexpr int kRecordsAhead = 4;

void HintRecordAhead(IsamDatabase* d, const uint8_t* page, int item) {
  if (item > ImageCount(page)) return;
  const int32_t length = d->Key(0).size;
  if (length <= 0) return;
  const RecordNumber ahead = ItemRecord(ImageItem(page, item));
  dos::PrefetchMapped(d->data_file.handle, int64_t{ahead} * length,
                      static_cast<uint32_t>(length));
}

}  // namespace

bool NextStep(IsamDatabase* d, int k, RecordNumber& record, IsamKey& key) {
  KeyDescriptor& kd = d->Key(k);
  KeyPosition& pos = kd.position;
  if (!pos.valid) {
    if (!kd.resume) return Fail(kErrPositionLost);
    LocateKey(d, k, key, record);
    if (IsamError != 0) return false;
    ResetErrorState();
  }
  pos.valid = false;
  // The page of the deepest path entry, once fetched.
  const uint8_t* page = nullptr;
  int32_t next = 0;
  if (pos.depth == 0) {
    next = kd.root_page;
  } else {
    page = GetPage(d, k, pos.path[pos.depth].page);
    if (page == nullptr) return false;
    if (pos.path[pos.depth].item > ImageCount(page)) {
      return Fail(kErrIndexDefective);
    }
    next = ImageChild(page, pos.path[pos.depth].item);
  }
  while (next != 0) {
    if (!Descend(pos, next, 0)) return false;
    page = GetPage(d, k, next);
    if (page == nullptr) return false;
    next = ImageChild(page, 0);
  }
  if (pos.depth > 0) {
    while (pos.depth > 1 && pos.path[pos.depth].item >= ImageCount(page)) {
      --pos.depth;
      page = GetPage(d, k, pos.path[pos.depth].page);
      if (page == nullptr) return false;
    }
    const int item_index = pos.path[pos.depth].item;
    if (item_index < ImageCount(page)) {
      const uint8_t* item = ImageItem(page, item_index + 1);
      if (!SortsAfterLast(kd, item)) return Fail(kErrIndexDefective);
      pos.path[pos.depth].item = static_cast<int8_t>(item_index + 1);
      // The item's length byte and its key's room are an IsamKey as it is
      // stored.
      static_assert(kItemKey == kItemKeyLength + 1 &&
                    kImageItemBytes - kItemKeyLength == sizeof(IsamKey));
      key.AssignCounted(item + kItemKeyLength);
      record = ItemRecord(item);
      HintRecordAhead(d, page, item_index + 1 + kRecordsAhead);
      pos.has_last = true;
      pos.last_key = key;
      pos.last_record = record;
    } else {
      pos.depth = 0;
    }
  }
  if (pos.depth == 0) {
    // Past the last entry: the next walk starts afresh.
    pos.has_last = false;
    pos.valid = true;
    return Fail(kErrEndOfIndex);
  }
  pos.valid = true;
  return true;
}

void IsamResetKey(IsamDatabase* database, KeyNumber key) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    KeyPosition& pos = database->Key(key).position;
    pos.depth = 0;
    pos.valid = true;
    pos.has_last = false;
  }
  ExitStep(database);
}

void IsamNextKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 IsamKey& key_value) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    NextStep(database, key, record, key_value);
  }
  ExitStep(database);
}

void IsamFindKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 const korlex::CountedString<255>& key_value) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    const IsamKey search(key_value);  // its first 30 characters
    record = 0;
    const bool found = LocateKey(database, key, search, record);
    if (!found && IsamError == 0 && database->Key(key).DuplicatesAllowed()) {
      // (key, 0) sorts before every entry with the key: the entry after it
      // is the one with the key and the lowest record number, if any.
      ResetErrorState();
      IsamKey scratch;
      NextStep(database, key, record, scratch);
      IsamOk = IsamOk && scratch == search;
    }
    if (!IsamOk &&
        (IsamError == 0 || (IsamError >= 10200 && IsamError <= 10299))) {
      IsamError = kErrKeyNotFound;
    }
  }
  ExitStep(database);
}

}  // namespace isam
