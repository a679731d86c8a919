#ifndef KORLEX_ISAM_ISAM_H_
#define KORLEX_ISAM_ISAM_H_

// The keyed-file engine: a reader of B-tree indexed data files with a page
// cache. Every operation sets IsamOk and IsamError and returns; callers test
// IsamOk right after the call.

#include <cstddef>
#include <cstdint>
#include <string>

#include "text/counted_string.h"

namespace isam {

// The result of the last engine operation. IsamOk is true exactly when
// IsamError is 0.
extern bool IsamOk;
extern int16_t IsamError;

using KeyNumber = int;         // counted from 1
using RecordNumber = int32_t;  // counted from 1
using IsamKey = korlex::CountedString<30>;
// A database name is a path value: it is never cut.
using DatabaseName = std::string;

// The record behind a database handle.
struct IsamDatabase;
// The handle of engine-wide operations; not the same as a null handle.
extern IsamDatabase* const NoDatabase;

// The engine's own start-up and exit step (installs the critical-error
// handler and chains the exit step). Run once by main, after the platform and
// the expanded-memory store have started.
void IsamStartUp();

int32_t IsamInit(uint8_t network_type, int32_t memory_reserve,
                 uint16_t expanded_buffers);
void IsamExit();
uint8_t IsamNetworkType();
void IsamUnlockAll();
void IsamCloseAll();

void IsamOpenDatabase(IsamDatabase*& database, const DatabaseName& name,
                      bool read_only, bool read_only_no_lock, bool journal_mode,
                      bool shared);
void IsamCloseDatabase(IsamDatabase*& database);
// The names of the data, index and journal files that IsamOpenDatabase
// builds from `name`. Touches no file and no result global.
void IsamDatabaseFileNames(const DatabaseName& name, std::string* data_file,
                           std::string* index_file, std::string* journal_file);

int32_t IsamRecordCount(IsamDatabase* database);
// The data file's record length L (0 when the entry check fails).
int32_t IsamRecordLength(IsamDatabase* database);
// Reads record `record` (L bytes at record x L) into `buffer`, which holds
// `buffer_size` bytes; nothing is written beyond it and the bytes of the
// buffer beyond what was read are zero.
void IsamReadRecord(IsamDatabase* database, RecordNumber record, void* buffer,
                    size_t buffer_size, bool no_read_lock);

void IsamSetKeyResume(IsamDatabase* database, KeyNumber key, bool on);
void IsamResetKey(IsamDatabase* database, KeyNumber key);
void IsamNextKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 IsamKey& key_value);
void IsamFindKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 const korlex::CountedString<255>& key_value);
// Puts the position of index `key` on the entry (key_value, record) itself,
// so that the next IsamNextKey continues after it: one descent, however
// many entries share the key. Fails with 10200 when the index holds no such
// entry (in an index without duplicates, when the key's entry has another
// record number).
void IsamFindEntry(IsamDatabase* database, KeyNumber key, RecordNumber record,
                   const korlex::CountedString<255>& key_value);

int16_t IsamErrorCategory();

}  // namespace isam

#endif  // KORLEX_ISAM_ISAM_H_
