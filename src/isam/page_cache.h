#ifndef KORLEX_ISAM_PAGE_CACHE_H_
#define KORLEX_ISAM_PAGE_CACHE_H_

// The PageCache: one pool of index-page buffers for every open database,
// kept in a ring ordered by last use, and the writes of pages and headers
// back to their files.
//
// Heap charges: a PageBuffer 2440 bytes (2432 bytes of page area and the
// reference to its node), a BufferNode 32; so one buffer costs 2472.

#include <cstdint>

#include "isam/database.h"

namespace isam {

inline constexpr int kPageAreaBytes = 2432;
inline constexpr int64_t kPageBufferBytes = 2440;
inline constexpr int64_t kBufferNodeBytes = 32;
inline constexpr int64_t kBufferCost = kPageBufferBytes + kBufferNodeBytes;
inline constexpr int kMinBuffers = 8;

struct BufferNode;

// A page area followed by the reference to the buffer's node.
struct PageBuffer {
  uint8_t area[kPageAreaBytes];
  BufferNode* node;
};

// The ring links buffers: a node reaches its neighbours' buffers, and each
// buffer its node, so the node needs no reference to its own buffer.
struct BufferNode {
  // The next less recently used buffer; the head's (the least recently
  // used one's) next is the most recently used.
  PageBuffer* next;
  PageBuffer* previous;
  IsamDatabase* owner;  // null while the buffer holds no page
  int32_t page_number;
  uint16_t key_number;
  bool changed : 1;
  bool in_expanded_memory : 1;  // always false
  bool journal_mark : 1;
};
static_assert(sizeof(PageBuffer) <= kPageBufferBytes);
static_assert(sizeof(BufferNode) <= kBufferNodeBytes);

// Builds the pool: as many buffers as leave `reserve` bytes of heap free
// (at most 8 when reserve >= 0x40000000, which is then subtracted). Fewer
// than 8: nothing stays allocated and 10000. The pool lives in ordinary
// memory only (IsamInit refuses expanded buffers). Returns the number made.
int32_t BuildPool(int32_t reserve);
// Frees every buffer; writes nothing.
void ReleasePool();
// The number of buffers and the least recently used one (null when the
// pool is empty): the buffer a miss reuses, and the journal replay's
// scratch space.
int PoolCount();
PageBuffer* LeastRecentlyUsedBuffer();
// The buffer holds no page any more: its owner becomes none and the page is
// no longer found by GetPage. Its place in the ring does not change.
void ForgetPage(PageBuffer* buffer);

// The in-memory image of page p of index k of d, from the pool or read from
// the index file. Valid only until the next page request. A page number
// outside 1..pages allocated, or a page whose item count is 0 or above 62
// or whose key length byte exceeds K, is refused with 10010; a failed read
// gives the file layer's code. Null on failure, and then no buffer holds
// the page that was asked for.
const uint8_t* GetPage(IsamDatabase* d, int k, int32_t p);

namespace detail {
struct PageCache {
  PageBuffer* head = nullptr;  // the least recently used buffer
  int count = 0;
};
extern PageCache pool;
}  // namespace detail

// GetPage's answer when the most recently used buffer holds page p of index
// k of d (a walk asks for the page it asked for last, most of the time);
// null otherwise, and then GetPage is to be asked. Touches nothing: the
// buffer is already the most recently used one. Index k lies in 1..n; kd is
// its descriptor.
inline const uint8_t* RecentPageOf(const IsamDatabase* d,
                                   const KeyDescriptor& kd, int k, int32_t p) {
  const PageBuffer* head = detail::pool.head;
  if (head == nullptr || p < 1 || p > kd.allocated) return nullptr;
  const PageBuffer* last = head->node->next;
  const BufferNode& n = *last->node;
  if (n.owner != d || n.key_number != k || n.page_number != p) return nullptr;
  return last->area;
}
// Makes the buffer the most recently used one.
void TouchBuffer(PageBuffer* buffer);
// Writes the buffer's page (owner, key number and page number of its node;
// item count at offset 0 of the image, at most 62) to its index file as its
// first 6 + c x (K + 9) bytes; unless keep_stored_form, the image is
// restored afterwards. Commits the journal first when the page carries the
// journal mark. Clears the changed mark.
bool WriteBackPage(PageBuffer* buffer, bool keep_stored_form);
// Writes every changed page of d back. With `discard` the pages are then
// forgotten (their images kept in stored form, as they are no longer read)
// and the freed buffers go to the least recently used end. False at the
// first failed write, with its error.
bool FlushPages(IsamDatabase* d, bool discard);
// FlushPages, then the header of every index whose header changed.
bool FlushDatabase(IsamDatabase* d, bool discard);
// Forgets every page of d (or of one index of d); nothing is written and the
// ring keeps its order.
void DropPages(IsamDatabase* d);
void DropKeyPages(IsamDatabase* d, int k);
// Moves the buffers that hold pages to the most recently used end, keeping
// their order, so that the free ones are reused first.
void SinkFreeBuffers();
// Stores file k's header from its KeyDescriptor: k = 0 the 21-byte data
// header (offset 20 := flag), k >= 1 the 26-byte index header (byte 21 as it
// was read). k outside 0..n fails with 10180.
bool WriteHeader(IsamDatabase* d, int k, uint8_t flag);

}  // namespace isam

#endif  // KORLEX_ISAM_PAGE_CACHE_H_
