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

// Result codes of the engine (IsamError values).
inline constexpr int16_t kErrPathNotFoundOnCreate = 9900;
inline constexpr int16_t kErrTooManyFiles = 9901;
inline constexpr int16_t kErrNotFound = 9903;
inline constexpr int16_t kErrInvalidHandle = 9904;
inline constexpr int16_t kErrAccessCode = 9908;
inline constexpr int16_t kErrTooFewBuffers = 10000;
inline constexpr int16_t kErrIndexDefective = 10010;
inline constexpr int16_t kErrNoDescriptorMemory = 10030;
inline constexpr int16_t kErrTooManyKeys = 10060;
// Our own: the data file's record length lies outside 21..65520.
inline constexpr int16_t kErrRecordLength = 10065;
// Our own: a mode this engine does not provide (read-only opens,
// expanded-memory page buffers).
inline constexpr int16_t kErrNotSupported = 10066;
inline constexpr int16_t kErrShortRead = 10070;
inline constexpr int16_t kErrShortWrite = 10075;
inline constexpr int16_t kErrNotRegistered = 10080;
inline constexpr int16_t kErrNoDatabaseMemory = 10100;
inline constexpr int16_t kErrDriveNotReady = 10110;
inline constexpr int16_t kErrKeyLength = 10120;
inline constexpr int16_t kErrPageSize = 10121;
inline constexpr int16_t kErrDos = 10140;
inline constexpr int16_t kErrClose = 10160;
inline constexpr int16_t kErrKeyNumber = 10164;
inline constexpr int16_t kErrJournal = 10180;
inline constexpr int16_t kErrKeyNotFound = 10200;
inline constexpr int16_t kErrEndOfIndex = 10250;
inline constexpr int16_t kErrPositionLost = 10255;
inline constexpr int16_t kErrNetworkType = 10310;
inline constexpr int16_t kErrBadHandle = 10445;
inline constexpr int16_t kErrStarted = 10450;
inline constexpr int16_t kErrNotStarted = 10455;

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

// Starts the engine: builds the page cache from the free heap, leaving
// `memory_reserve` bytes of it free, and returns the number of page buffers
// made (at least 8). A reserve of 0x40000000 or more asks for the smallest
// cache instead: 8 buffers, leaving the reserve less 0x40000000 free. Only
// network type 0 (single user) and no expanded-memory buffers are provided
// (10310, 10066); 10450 when already started, 10000 when the heap holds too few
// buffers, and the engine then stays stopped.
int32_t IsamInit(uint8_t network_type, int32_t memory_reserve,
                 uint16_t expanded_buffers);
// Closes every open database (as IsamCloseAll) and stops the engine, giving
// the page cache back to the heap. A failing close ends it with that close's
// error and the engine still started; 10455 when it is not started.
void IsamExit();
// The network type IsamInit recorded (0 in this engine), or 0 with 10455
// outside the started state.
uint8_t IsamNetworkType();
// Gives up this station's locks; a single-user station holds none, so only
// the entry check can fail.
void IsamUnlockAll();
// Closes every open database in order of opening, going on past a failing
// one; IsamError is then the first failure met (0 when none).
void IsamCloseAll();

// Opens the database `name` (the data file name.DAT, the index name.IX and
// the journal name.DIA; "data;index" names the two apart) and replays a
// pending journal. With `journal_mode` the journal is kept open for the run
// and created (one byte 0) when missing; without it a journal found is
// replayed and then deleted. Read-only opens are not provided (10066);
// `shared` matters only to a multi-user engine. On success `database` is the
// handle, owned by the engine and valid until IsamCloseDatabase, IsamCloseAll
// or IsamExit closes it; on failure `database` is left as it was and nothing
// stays open (9903 for a missing data file, 10010 for an index file that
// cannot be opened or whose header marks it defective, 10120 or 10121 for a
// page size that breaks the rule, 10180 for a journal that cannot be replayed,
// which stays pending; README lists the rest).
void IsamOpenDatabase(IsamDatabase*& database, const DatabaseName& name,
                      bool read_only, bool read_only_no_lock, bool journal_mode,
                      bool shared);
// Closes the database's files and forgets the database; once the handle
// passes the entry check, `database` is null afterwards, also when a close
// fails (10160). A database not in journal mode first writes its changed
// pages and headers back; when one of those writes fails, the close ends
// with its error, and the database and `database` stay as they were.
void IsamCloseDatabase(IsamDatabase*& database);
// The names of the data, index and journal files that IsamOpenDatabase
// builds from `name`. Touches no file and no result global.
void IsamDatabaseFileNames(const DatabaseName& name, std::string* data_file,
                           std::string* index_file, std::string* journal_file);

// The number of records in use: the data file's slots handed out less those
// freed (0 when the entry check fails).
int32_t IsamRecordCount(IsamDatabase* database);
// The data file's record length L (0 when the entry check fails).
int32_t IsamRecordLength(IsamDatabase* database);
// Reads record `record` (L bytes at record x L) into `buffer`, which holds
// `buffer_size` bytes; nothing is written beyond it and the bytes of the
// buffer beyond what was read are zero.
void IsamReadRecord(IsamDatabase* database, RecordNumber record, void* buffer,
                    size_t buffer_size, bool no_read_lock);

// Whether IsamNextKey, finding the position of index `key` lost, finds it
// again from the key and record number its caller passes (on, the setting
// after an open) or fails with 10255 (off). 10164 for a key the database
// does not have.
void IsamSetKeyResume(IsamDatabase* database, KeyNumber key, bool on);
// Puts the position of index `key` before its first entry, so that the next
// IsamNextKey gives the first entry.
void IsamResetKey(IsamDatabase* database, KeyNumber key);
// Steps index `key` to the entry after its position and writes that entry's
// record number and key into `record` and `key_value`. On entry the two name
// the entry last given: a lost position is found again from them (see
// IsamSetKeyResume), so a caller hands them back unchanged. After the last
// entry it fails with 10250 and the position lies before the first entry
// again; 10010 for a tree that breaks the rules (a walk that would not move
// strictly forward included).
void IsamNextKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 IsamKey& key_value);
// Puts the position of index `key` on the entry whose key is the first 30
// characters of `key_value` (among duplicates, the one with the lowest
// record number) and writes its record number into `record`; 10200 when no
// entry has that key.
void IsamFindKey(IsamDatabase* database, KeyNumber key, RecordNumber& record,
                 const korlex::CountedString<255>& key_value);
// Puts the position of index `key` on the entry (key_value, record) itself,
// so that the next IsamNextKey continues after it: one descent, however
// many entries share the key. Fails with 10200 when the index holds no such
// entry (in an index without duplicates, when the key's entry has another
// record number).
void IsamFindEntry(IsamDatabase* database, KeyNumber key, RecordNumber record,
                   const korlex::CountedString<255>& key_value);

// The class of IsamError, without changing it: 0 for no error, 1 when the
// thing asked for does not exist (9900, 9903, 10200 to 10299, 10410), 2 for
// a temporary failure the caller may retry (here: the drive not ready), 3
// for 10001 to 10009, 4 for every other code.
int16_t IsamErrorCategory();

}  // namespace isam

#endif  // KORLEX_ISAM_ISAM_H_
