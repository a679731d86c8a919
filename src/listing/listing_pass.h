#ifndef KORLEX_LISTING_LISTING_PASS_H_
#define KORLEX_LISTING_LISTING_PASS_H_

// The listing pass: walks the file database in the order of the listing's
// key, groups the entries by file area, applies the filters and writes every
// area that has something to show.

#include <cstdint>
#include <string>

#include "dos/text_file.h"
#include "isam/isam.h"
#include "listing/area_names.h"
#include "listing/file_entry.h"
#include "listing/listing_options.h"

namespace korlex::listing {

// What the pass works on. Everything is owned by the driver and outlives
// the pass.
struct ListingContext {
  isam::IsamDatabase* database = nullptr;
  dos::TextFile* listing = nullptr;  // the listing file, open for writing
  dos::TextFile* heading = nullptr;  // opened by the pass with /H
  std::string heading_path;
  const AreaNameTable* areas = nullptr;
  RecordBuffer* buffer = nullptr;  // allocated once after the open
  ListingOptions options;
};

// Sums over the whole listing, read by WriteTotals. 64 bits wide: a board
// holds far more than 2 GiB of files.
struct ListingTotals {
  int64_t files = 0;
  int64_t bytes = 0;
};

// Where the walk stands: the record number and key of the entry last
// returned, handed back to the engine on every step so that it can
// re-establish a lost position.
struct WalkPosition {
  isam::RecordNumber record = 0;
  isam::IsamKey key;
};

// Runs the whole pass. True when the whole index was walked (the engine's
// result globals then read success); false on any failure of the engine, a
// lock conflict or an index without keys, with IsamError telling why, and
// for an empty database, after its message on the screen (IsamError then
// reads 0). A failed write ends the run through IoErrorAbort.
bool WriteListing(ListingContext& context, ListingTotals* totals);

// Copies the heading file, line by line (each cut to 80 characters), to the
// top of the listing and, with /V, the screen. A file that cannot be opened
// or read ends the run through IoErrorAbort with its code.
void CopyHeadingFile(ListingContext& context);

}  // namespace korlex::listing

#endif  // KORLEX_LISTING_LISTING_PASS_H_
