#include "isam/navigation.h"

#include <cstring>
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
// a tree whose pages point back up or share a subtree ends here. Both keys
// have rooms of 32 bytes and more to read: the item's in its page, the last
// key's in its position.
[[gnu::always_inline]] inline bool SortsAfterLast(const KeyDescriptor& kd,
                                                  const uint8_t* item) {
  const KeyPosition& pos = kd.position;
  if (!pos.has_last) return true;
  return CompareKeyRooms(ItemKey(item), ItemKeyLength(item), pos.last_key + 1,
                         pos.last_key[0], ItemRecord(item), pos.last_record,
                         kd.DuplicatesAllowed()) > 0;
}

// The last key of a walk := `counted` (a length byte and 30 bytes of room),
// its length cut to 30 as an IsamKey's is.
void NoteLastKey(KeyPosition& pos, const uint8_t* counted,
                 RecordNumber record) {
  static_assert(sizeof(IsamKey) == kMaxKeyLength + 1 &&
                kLastKeyBytes >= kMaxKeyLength + 1);
  std::memcpy(pos.last_key, counted, kMaxKeyLength + 1);
  if (pos.last_key[0] > kMaxKeyLength) pos.last_key[0] = kMaxKeyLength;
  pos.last_record = record;
  pos.has_last = true;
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
  NoteLastKey(pos, reinterpret_cast<const uint8_t*>(&key), record);
  IsamOk = found;
  return found;
}

namespace {

// A walk reads the record of each key it steps to, and the records lie
// scattered over the data file: records further on in the same leaf page
// are announced to the file layer, so that their bytes are on their way
// when they are read. Every kHintGroup steps the whole records of the
// kHintGroup items kHintAhead on, so that their fetches (and the lookups of
// their memory pages) overlap and end well before the walk reaches them;
// a step to a page's first item announces the records of the items after
// it up to the first group's at once. Only hints; nothing is read here.
constexpr int kHintAhead = 16;
constexpr int kHintGroup = 8;

inline void HintRecordsAhead(IsamDatabase* d, const uint8_t* page, int index) {
  int first = 0;
  int last = 0;
  if (index % kHintGroup == 0) {
    first = index + kHintAhead;
    last = first + kHintGroup - 1;
  } else if (index == 1) {
    first = 2;
    last = kHintGroup + kHintAhead - 1;
  } else {
    return;
  }
  const int count = ImageCount(page);
  if (last > count) last = count;
  if (first > last) return;
  const int32_t length = d->Key(0).size;
  if (length <= 0) return;
  const dos::MappedView view = dos::PrefetchView(d->data_file.handle);
  for (int at = first; at <= last; ++at) {
    const RecordNumber ahead = ItemRecord(ImageItem(page, at));
    dos::PrefetchIn(view, int64_t{ahead} * length,
                    static_cast<uint32_t>(length));
  }
}

// The step to item `index` of `page`, the page of the deepest path entry:
// hands out its key and record number once it sorts after the last entry.
inline bool StepToItem(IsamDatabase* d, KeyDescriptor& kd, const uint8_t* page,
                       int index, RecordNumber& record, IsamKey& key) {
  KeyPosition& pos = kd.position;
  const uint8_t* item = ImageItem(page, index);
  if (!SortsAfterLast(kd, item)) {
    pos.valid = false;
    return Fail(kErrIndexDefective);
  }
  pos.path[pos.depth].item = static_cast<int8_t>(index);
  // The item's length byte and its key's room are an IsamKey as it is
  // stored.
  static_assert(kItemKey == kItemKeyLength + 1 &&
                kImageItemBytes - kItemKeyLength == sizeof(IsamKey));
  key.AssignCounted(item + kItemKeyLength);
  record = ItemRecord(item);
  HintRecordsAhead(d, page, index);
  NoteLastKey(pos, item + kItemKeyLength, record);
  pos.valid = true;
  return true;
}

// The page of a step that moves one item on in the leaf page of the step
// before, when that page is still the one used last (most steps): no
// descent and no page request. Null for any other step. Index k lies in
// 1..n; kd is its descriptor.
inline const uint8_t* LeafPageOfStep(const IsamDatabase* d,
                                     const KeyDescriptor& kd, int k) {
  const KeyPosition& pos = kd.position;
  if (!pos.valid || pos.depth <= 0) return nullptr;
  const PathEntry& at = pos.path[pos.depth];
  const uint8_t* page = RecentPageOf(d, kd, k, at.page);
  if (page == nullptr || at.item >= ImageCount(page) ||
      ImageChild(page, at.item) != 0) {
    return nullptr;
  }
  return page;
}

// The steps LeafPageOfStep does not take.
[[gnu::noinline]] bool FullStep(IsamDatabase* d, int k, RecordNumber& record,
                                IsamKey& key) {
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
      return StepToItem(d, kd, page, item_index + 1, record, key);
    }
    pos.depth = 0;
  }
  // Past the last entry: the next walk starts afresh.
  pos.has_last = false;
  pos.valid = true;
  return Fail(kErrEndOfIndex);
}

// The step to the entry after the current one; writes its key and record
// number into the caller's variables. 10250 after the last entry (the
// position then lies before the first), 10255 when the position is lost and
// resume is off, 10010 for a tree that breaks the rules.
[[gnu::always_inline]] inline bool NextStep(IsamDatabase* d, int k,
                                            RecordNumber& record,
                                            IsamKey& key) {
  KeyDescriptor& kd = d->Key(k);
  if (const uint8_t* page = LeafPageOfStep(d, kd, k)) {
    return StepToItem(d, kd, page, kd.position.path[kd.position.depth].item + 1,
                      record, key);
  }
  return FullStep(d, k, record, key);
}

}  // namespace

void IsamResetKey(IsamDatabase* database, KeyNumber key) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    KeyPosition& pos = database->Key(key).position;
    pos.depth = 0;
    pos.valid = true;
    pos.has_last = false;
  }
  ExitStep(database);
}

namespace {

// The call most steps of a walk make, taken whole or not at all: the entry
// check passes on its quick look, and the step moves one item on in the
// leaf page of the step before, still the page used last, to an item that
// sorts after the last entry. False, with nothing changed, for any other
// call, which then takes the ordinary way (and finds what this found).
inline bool QuickNextKey(IsamDatabase* d, KeyNumber k, RecordNumber& record,
                         IsamKey& key) {
  if (!PassesQuickEntryCheck(d, kCheckKey | kDeclareRead, k)) return false;
  KeyDescriptor& kd = *d->descriptors[k];
  KeyPosition& pos = kd.position;
  if (!pos.valid || pos.depth <= 0) return false;
  PathEntry& at = pos.path[pos.depth];
  const uint8_t* page = RecentPageOf(d, kd, k, at.page);
  if (page == nullptr) return false;
  const int count = ImageCount(page);
  const int index = at.item + 1;
  if (index > count || ImageChild(page, index - 1) != 0) return false;
  const uint8_t* item = ImageItem(page, index);
  if (!SortsAfterLast(kd, item)) return false;
  ResetErrorState();
  at.item = static_cast<int8_t>(index);
  key.AssignCounted(item + kItemKeyLength);
  record = ItemRecord(item);
  HintRecordsAhead(d, page, index);
  NoteLastKey(pos, item + kItemKeyLength, record);
  return true;
}

}  // namespace

namespace {

// IsamNextKey for every call QuickNextKey does not take; kept apart, so
// that the quick one saves no registers for it.
[[gnu::noinline]] void OrdinaryNextKey(IsamDatabase* database, KeyNumber key,
                                       RecordNumber& record,
                                       IsamKey& key_value) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    NextStep(database, key, record, key_value);
  }
  ExitStep(database);
}

// A find that failed other than by a failed page request (whose code goes
// to the caller unchanged) reports the key as not found.
void ReportKeyNotFound() {
  if (!IsamOk &&
      (IsamError == 0 || (IsamError >= 10200 && IsamError <= 10299))) {
    IsamError = kErrKeyNotFound;
  }
}

}  // namespace

void IsamNextKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 IsamKey& key_value) {
  if (QuickNextKey(database, key, record, key_value)) return;
  OrdinaryNextKey(database, key, record, key_value);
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
    ReportKeyNotFound();
  }
  ExitStep(database);
}

void IsamFindEntry(IsamDatabase* database, KeyNumber key, RecordNumber record,
                   const korlex::CountedString<255>& key_value) {
  if (EntryCheck(database, kCheckKey | kDeclareRead, key)) {
    const IsamKey search(key_value);  // its first 30 characters
    RecordNumber found = record;
    // Without duplicates the key alone is searched for, and the entry found
    // may name another record.
    if (LocateKey(database, key, search, found) && found != record) {
      Fail(kErrKeyNotFound);
    }
    ReportKeyNotFound();
  }
  ExitStep(database);
}

}  // namespace isam
