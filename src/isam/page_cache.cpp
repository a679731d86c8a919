#include "isam/page_cache.h"

#include <cstring>
#include <vector>

#include "isam/bytes.h"
#include "isam/engine_heap.h"
#include "isam/engine_state.h"
#include "isam/index_page.h"

namespace isam {

detail::PageCache detail::pool;

namespace {

using detail::pool;

BufferNode& NodeOf(PageBuffer* buffer) { return *buffer->node; }

// Where each page held is, by (database, index, page): an open-addressed
// table of the buffers whose node has an owner, so that a request finds its
// page, or learns it is not there, without walking the ring. Which buffer a
// miss reuses is still the ring's business alone. The table lives outside
// the engine's heap and is sized once, when the pool is built.
class PageTable {
 public:
  void Reset(int buffers) {
    size_t size = 16;
    while (size < static_cast<size_t>(buffers) * 2) size *= 2;
    slots_.assign(size, nullptr);
    mask_ = size - 1;
  }
  void Release() {
    slots_.clear();
    slots_.shrink_to_fit();
    mask_ = 0;
  }

  PageBuffer* Find(const IsamDatabase* d, int k, int32_t p) const {
    if (slots_.empty()) return nullptr;
    size_t i = Home(d, k, p);
    for (size_t probes = 0; probes < slots_.size();
         ++probes, i = (i + 1) & mask_) {
      PageBuffer* b = slots_[i];
      if (b == nullptr) return nullptr;
      const BufferNode& n = *b->node;
      if (n.owner == d && n.key_number == k && n.page_number == p) return b;
    }
    return nullptr;
  }
  // b's node names its page; it is not in the table yet.
  void Insert(PageBuffer* b) {
    const BufferNode& n = *b->node;
    size_t i = Home(n.owner, n.key_number, n.page_number);
    while (slots_[i] != nullptr) i = (i + 1) & mask_;
    slots_[i] = b;
  }
  // Takes b out (before its node forgets its page); nothing when absent.
  void Erase(PageBuffer* b) {
    const BufferNode& n = *b->node;
    size_t i = Home(n.owner, n.key_number, n.page_number);
    while (slots_[i] != b) {
      if (slots_[i] == nullptr) return;
      i = (i + 1) & mask_;
    }
    // Close the gap: move up every later entry of the run that may not lie
    // before its home slot.
    size_t hole = i;
    for (size_t j = (i + 1) & mask_; slots_[j] != nullptr;
         j = (j + 1) & mask_) {
      const BufferNode& m = *slots_[j]->node;
      const size_t home = Home(m.owner, m.key_number, m.page_number);
      if (((j - home) & mask_) >= ((j - hole) & mask_)) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = nullptr;
  }

 private:
  size_t Home(const IsamDatabase* d, int k, int32_t p) const {
    uint64_t h = reinterpret_cast<uintptr_t>(d);
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(p)) << 16;
    h ^= static_cast<uint64_t>(k) << 48;
    h *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask_;
  }

  std::vector<PageBuffer*> slots_;
  size_t mask_ = 0;
};
PageTable page_table;

void Unlink(PageBuffer* b) {
  BufferNode& n = NodeOf(b);
  NodeOf(n.previous).next = n.next;
  NodeOf(n.next).previous = n.previous;
}

// Links b in right after `at` in the ring: after the head, b becomes the
// most recently used buffer.
void LinkAfter(PageBuffer* b, PageBuffer* at) {
  BufferNode& n = NodeOf(b);
  PageBuffer* after = NodeOf(at).next;
  n.previous = at;
  n.next = after;
  NodeOf(after).previous = b;
  NodeOf(at).next = b;
}

// Links b in right before `at`.
void LinkBefore(PageBuffer* b, PageBuffer* at) {
  LinkAfter(b, NodeOf(at).previous);
}

// A page read from the file, still in its stored form: 1..62 items, each
// key length byte at most K.
bool StoredPageSound(const uint8_t* area, int key_length) {
  const int count = GetU16(area);
  if (count < 1 || count > kMaxItems) return false;
  const int stored = key_length + 9;
  for (int j = 1; j <= count; ++j) {
    if (area[kPageHeadBytes + (j - 1) * stored + kItemKeyLength] > key_length) {
      return false;
    }
  }
  return true;
}

}  // namespace

void ForgetPage(PageBuffer* buffer) {
  BufferNode& n = NodeOf(buffer);
  if (n.owner == nullptr) return;
  page_table.Erase(buffer);
  n.owner = nullptr;
}

int32_t BuildPool(int32_t reserve) {
  dos::Heap& heap = dos::CurrentHeap();
  pool.count = 0;
  pool.head = nullptr;
  int64_t wanted_free = reserve;
  int limit = 65535;
  if (reserve >= 0x40000000) {
    wanted_free -= 0x40000000;
    limit = kMinBuffers;
  }
  while (heap.TotalFree() >= wanted_free + kBufferCost &&
         heap.Available(kPageBufferBytes) && pool.count < limit) {
    PageBuffer* buffer =
        static_cast<PageBuffer*>(heap.Allocate(kPageBufferBytes));
    if (!heap.Available(kBufferNodeBytes)) {
      heap.Free(buffer, kPageBufferBytes);
      break;
    }
    BufferNode* node = HeapNew<BufferNode>(kBufferNodeBytes);
    node->owner = nullptr;
    node->changed = false;
    node->journal_mark = false;
    node->in_expanded_memory = false;
    std::memset(buffer->area, 0, sizeof buffer->area);
    buffer->node = node;
    if (pool.head == nullptr) {
      node->next = buffer;
      node->previous = buffer;
      pool.head = buffer;
    } else {
      LinkBefore(buffer, pool.head);
    }
    ++pool.count;
  }
  if (pool.count < kMinBuffers) {
    ReleasePool();
    Fail(kErrTooFewBuffers);
    return 0;
  }
  page_table.Reset(pool.count);
  return pool.count;
}

void ReleasePool() {
  if (pool.head == nullptr) return;
  PageBuffer* b = NodeOf(pool.head).previous;
  for (int i = 0; i < pool.count; ++i) {
    PageBuffer* next_to_visit = NodeOf(b).previous;
    BufferNode* node = b->node;
    dos::CurrentHeap().Free(b, kPageBufferBytes);
    HeapDelete(node, kBufferNodeBytes);
    b = next_to_visit;
  }
  pool.head = nullptr;
  pool.count = 0;
  page_table.Release();
}

int PoolCount() { return pool.count; }
PageBuffer* LeastRecentlyUsedBuffer() { return pool.head; }

void TouchBuffer(PageBuffer* b) {
  PageBuffer* head = pool.head;
  if (b == NodeOf(head).next) return;
  if (b == head) {
    pool.head = NodeOf(head).previous;
    return;
  }
  Unlink(b);
  LinkAfter(b, head);
}

const uint8_t* GetPage(IsamDatabase* d, int k, int32_t p) {
  if (k < 1 || k > d->index_count) {
    Fail(kErrIndexDefective);
    return nullptr;
  }
  KeyDescriptor& key = d->Key(k);
  if (p < 1 || p > key.allocated) {
    Fail(kErrIndexDefective);
    return nullptr;
  }
  if (pool.head == nullptr) {
    Fail(kErrTooFewBuffers);
    return nullptr;
  }
  // A walk asks for the page it asked for last, most of the time: the most
  // recently used buffer is looked at first (touching it changes nothing).
  if (const uint8_t* recent = RecentPageOf(d, key, k, p)) return recent;
  if (PageBuffer* b = page_table.Find(d, k, p)) {
    TouchBuffer(b);
    return b->area;
  }
  PageBuffer* victim = pool.head;
  BufferNode& node = NodeOf(victim);
  if (node.owner != nullptr && node.changed &&
      !WriteBackPage(victim, /*keep_stored_form=*/true)) {
    return nullptr;
  }
  ForgetPage(victim);
  if (!ReadAt(d->index_file, d->PageOffset(key, p), key.size, victim->area)) {
    return nullptr;
  }
  if (!StoredPageSound(victim->area, key.key_length)) {
    Fail(kErrIndexDefective);
    return nullptr;
  }
  UnpackPage(victim->area, key.key_length);
  node.owner = d;
  node.page_number = p;
  node.changed = false;
  node.key_number = static_cast<uint16_t>(k);
  page_table.Insert(victim);
  TouchBuffer(victim);
  return victim->area;
}

bool WriteBackPage(PageBuffer* buffer, bool keep_stored_form) {
  BufferNode& node = NodeOf(buffer);
  IsamDatabase* d = node.owner;
  if (d == nullptr) return true;
  const int k = node.key_number;
  if (k < 1 || k > d->index_count) return Fail(kErrJournal);
  if (d->journal_mode && node.journal_mark) {
    const bool stayed_open = IsamFlush(d->journal_file);
    if (!IsamOk) return false;
    if (!stayed_open) {
      int64_t end = 0;
      if (!FileLength(d->journal_file, end)) return false;
    }
    PageBuffer* b = pool.head;
    for (int i = 0; i < pool.count; ++i) {
      NodeOf(b).journal_mark = false;
      b = NodeOf(b).next;
    }
  }
  node.changed = false;
  const KeyDescriptor& key = d->Key(k);
  const int count = GetU16(buffer->area);
  if (count > kMaxItems) return Fail(kErrIndexDefective);
  PackPage(buffer->area, key.key_length);
  const int64_t length = StoredPageBytes(count, key.key_length);
  const bool ok = WriteAt(d->index_file, d->PageOffset(key, node.page_number),
                          length, buffer->area);
  if (!keep_stored_form) UnpackPage(buffer->area, key.key_length);
  return ok;
}

bool FlushPages(IsamDatabase* d, bool discard) {
  ResetErrorState();
  PageBuffer* b = pool.head;
  for (int i = 0; i < pool.count; ++i) {
    BufferNode& n = NodeOf(b);
    if (n.owner == d) {
      if (n.changed && !WriteBackPage(b, /*keep_stored_form=*/discard)) {
        return false;
      }
      if (discard) ForgetPage(b);
    }
    b = n.previous;
  }
  if (discard) SinkFreeBuffers();
  return true;
}

bool FlushDatabase(IsamDatabase* d, bool discard) {
  if (!FlushPages(d, discard)) return false;
  for (int k = 1; k <= d->index_count; ++k) {
    KeyDescriptor& key = d->Key(k);
    if (key.header_changed) {
      key.header_changed = false;
      key.header_written = true;
      if (!WriteHeader(d, k, 0)) return false;
    }
  }
  return true;
}

namespace {
// Forgets the pages of d, of every index when k = 0, else of index k.
void Drop(IsamDatabase* d, int k) {
  PageBuffer* b = pool.head;
  for (int i = 0; i < pool.count; ++i) {
    BufferNode& n = NodeOf(b);
    if (n.owner == d && (k == 0 || n.key_number == k)) {
      n.changed = false;
      n.journal_mark = false;
      ForgetPage(b);
    }
    b = n.next;
  }
}
}  // namespace

void DropPages(IsamDatabase* d) { Drop(d, 0); }
void DropKeyPages(IsamDatabase* d, int k) { Drop(d, k); }

void SinkFreeBuffers() {
  if (pool.head == nullptr) return;
  PageBuffer* b = pool.head;
  const int count = pool.count;
  for (int i = 0; i < count; ++i) {
    PageBuffer* next_to_visit = NodeOf(b).previous;
    if (NodeOf(b).owner != nullptr) TouchBuffer(b);
    b = next_to_visit;
  }
}

bool WriteHeader(IsamDatabase* d, int k, uint8_t flag) {
  ResetErrorState();
  if (k < 0 || k > d->index_count) return Fail(kErrJournal);
  const KeyDescriptor& key = d->Key(k);
  uint8_t image[26] = {};
  PutI32(image + 0, key.first_free);
  PutI32(image + 4, key.free_count);
  PutI32(image + 8, key.allocated);
  PutI32(image + 12, key.size);
  if (k == 0) {
    PutI32(image + 16, d->index_count);
    image[20] = flag;
    return WriteAt(d->data_file, 0, 21, image);
  }
  PutI32(image + 16, key.root_page);
  image[20] = key.duplicates;
  image[21] = key.reserved;
  PutI32(image + 22, key.carried_value);
  return WriteAt(d->index_file, key.header_offset, 26, image);
}

}  // namespace isam
