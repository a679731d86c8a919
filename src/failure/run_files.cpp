#include "failure/run_files.h"

#include "dos/console.h"
#include "dos/io_result.h"
#include "failure/failure.h"
#include "text/text_ops.h"

namespace korlex {

RunFiles& CurrentRunFiles() {
  static RunFiles files;
  return files;
}

uint16_t CloseAllFiles() {
  RunFiles& files = CurrentRunFiles();
  if (files.database != nullptr) {
    isam::IsamCloseDatabase(files.database);
    // Never closed twice; what the engine still holds after a failed close
    // goes at its exit (IsamCloseAll).
    files.database = nullptr;
    if (!isam::IsamOk) {
      CountedString<255> warning("WARNING: Data may be corrupt - Error :");
      warning.Append(NumberText(isam::IsamError).view());
      ShowMessage(warning.view());
    }
  }
  return CloseOutputFiles();
}

uint16_t CloseOutputFiles() {
  RunFiles& files = CurrentRunFiles();
  // A code still pending would make the closes do nothing: it is taken
  // first, and counts as the first failure.
  uint16_t first_failure = dos::IoResult();
  auto note = [&first_failure]() {
    const uint16_t code = dos::IoResult();
    if (first_failure == 0) first_failure = code;
  };
  dos::MessageFlush();
  if (files.listing.is_open()) {
    files.listing.Close();
    note();
  }
  // The area and heading files are only read: a failure to close them
  // loses nothing, so it is not reported.
  if (files.area_file.is_open()) {
    files.area_file.Close();
    dos::IoResult();
  }
  if (files.heading_file.is_open()) {
    files.heading_file.Close();
    dos::IoResult();
  }
  return first_failure;
}

}  // namespace korlex
