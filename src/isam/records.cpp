// Record access: the data file holds fixed-length records at r x L.

#include <algorithm>
#include <cstring>

#include "isam/database.h"
#include "isam/engine_state.h"
#include "isam/read_piece.h"

namespace isam {

int32_t IsamRecordCount(IsamDatabase* database) {
  int32_t count = 0;
  if (EntryCheck(database, kDeclareRead)) {
    const KeyDescriptor& data = database->Key(0);
    // The 32-bit difference, wrapped as the file's numbers demand.
    count = static_cast<int32_t>(static_cast<uint32_t>(data.allocated) -
                                 static_cast<uint32_t>(data.free_count));
  }
  ExitStep(database);
  return count;
}

int32_t IsamRecordLength(IsamDatabase* database) {
  int32_t length = 0;
  if (EntryCheck(database, 0)) length = database->Key(0).size;
  ExitStep(database);
  return length;
}

void IsamReadRecord(IsamDatabase* database, RecordNumber record, void* buffer,
                    size_t buffer_size, bool no_read_lock) {
  if (EntryCheck(database, no_read_lock ? 0 : kDeclareRead)) {
    const int32_t length = database->Key(0).size;
    // At most the buffer's size is read; the rest of the buffer is zero.
    const int64_t wanted =
        std::min<int64_t>(length, static_cast<int64_t>(buffer_size));
    const int64_t position = int64_t{record} * length;
    if (IsOnePiece(position, wanted)) {
      ReadOnePiece(database->data_file, position, static_cast<uint32_t>(wanted),
                   static_cast<uint8_t*>(buffer));
    } else {
      ReadAt(database->data_file, position, wanted, buffer);
    }
    if (static_cast<size_t>(wanted) < buffer_size) {
      std::memset(static_cast<uint8_t*>(buffer) + wanted, 0,
                  buffer_size - static_cast<size_t>(wanted));
    }
  }
  ExitStep(database);
}

}  // namespace isam
