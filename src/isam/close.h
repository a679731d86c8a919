#ifndef KORLEX_ISAM_CLOSE_H_
#define KORLEX_ISAM_CLOSE_H_

#include "isam/database.h"

namespace isam {

// The body of IsamCloseDatabase, also run by the close-all walks: 10080
// when the database is not registered; otherwise releases it and sets
// `database` to null (10160 when a file failed to close). A database not in
// journal mode first has its pages and header written: when that fails the
// close ends with the file layer's error and the database stays open.
void CloseDatabaseBody(IsamDatabase*& database);
// The last step of a close, also the unwinding of a failed open: drops the
// pages, closes the index and data files, frees the descriptors,
// unregisters the database, clears its signature and frees the record.
// Returns false when a file failed to close.
bool ReleaseDatabase(IsamDatabase* database);

}  // namespace isam

#endif  // KORLEX_ISAM_CLOSE_H_
