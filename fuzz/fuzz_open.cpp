// Fuzz target: a database opened from fuzzed ALLFILES.DAT, ALLFILES.IX and
// ALLFILES.DIA (one input split into the three, see SplitOpenInput), every
// index walked, keys found and records read, then closed. Every input must
// end in a result code: no crash, no access outside a buffer, no endless
// walk, nothing left allocated or open.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "isam/isam.h"

namespace fz = korlex::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fz::StartEngine();
  const std::string& dir = fz::ScratchDir();
  const fz::OpenInput input = fz::SplitOpenInput(bytes, size);
  fz::PutFile(dir + "/ALLFILES.DAT", input.data);
  fz::PutFile(dir + "/ALLFILES.IX", input.index);
  if (input.journal.empty()) {
    fz::RemoveFile(dir + "/ALLFILES.DIA");
  } else {
    fz::PutFile(dir + "/ALLFILES.DIA", input.journal);
  }
  isam::IsamDatabase* db = nullptr;
  isam::IsamOpenDatabase(db, isam::DatabaseName(dir + "/ALLFILES"), false,
                         false, true, false);
  if (isam::IsamOk) {
    fz::ReadEverything(db, static_cast<int64_t>(input.index.size()),
                       input.data.substr(0, 40));
    isam::IsamCloseDatabase(db);
  }
  fz::CheckNothingLeft();
  return 0;
}
