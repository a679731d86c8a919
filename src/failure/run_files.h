#ifndef KORLEX_FAILURE_RUN_FILES_H_
#define KORLEX_FAILURE_RUN_FILES_H_

#include <cstdint>

#include "dos/text_file.h"
#include "isam/isam.h"

namespace korlex {

// The files of the run, owned for the whole run: the database handle (valid
// from a successful open until CloseAllFiles, null otherwise), the listing
// being written (the ListingFile), the area file and the heading file.
struct RunFiles {
  isam::IsamDatabase* database = nullptr;
  dos::TextFile listing;
  dos::RecordFile area_file;
  dos::TextFile heading_file;
};

// The run's one instance.
RunFiles& CurrentRunFiles();

// Closes the database (when one is open; a failed close writes "WARNING:
// Data may be corrupt - Error :" and the engine's error, and closing goes
// on), then CloseOutputFiles. Returns what CloseOutputFiles returns.
uint16_t CloseAllFiles();

// Closes MessageOutput (flushes it), the listing (which writes what is
// still buffered), the area file and the heading file, in this order, and
// returns the input/output code of a code left pending or of a failed close
// of the listing (0 when all went well), leaving none pending. The area and
// heading files are only read; a failure to close them is not reported. A run
// that ends well must hand a non-zero result to IoErrorAbort: a listing whose
// last bytes could not be written is not a complete listing.
uint16_t CloseOutputFiles();

}  // namespace korlex

#endif  // KORLEX_FAILURE_RUN_FILES_H_
